/*
 * Finds an interpreter by running the candidates rather than trusting their names. The variant
 * without arguments searches PATH once and keeps the answer, even an empty one, so later changes
 * to PATH go unnoticed.
 */
#include "support/python.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace tillmesh::test {

namespace {

bool runs_as_python3(const QString& program)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels); // Python 2 prints its version to stderr
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, {u"--version"_s});
    // Also false when the program could not be started at all, so that case and a hang of over a
    // minute both count as unusable.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
        && process.readAll().trimmed().startsWith("Python 3.");
}

} // namespace

QString working_python3(const QStringList& search_folders)
{
    // The name is the outer loop: a working python3 in the last folder wins over a python in the
    // first.
    for (const QString& name : {u"python3"_s, u"python"_s}) {
        for (const QString& folder : search_folders) {
            // Given one folder at a time, so that a stub in an early folder does not hide a
            // working program in a later one.
            const QString program = QStandardPaths::findExecutable(name, {folder});
            if (!program.isEmpty() && runs_as_python3(program))
                return program;
        }
    }
    return {};
}

QString working_python3()
{
    static const QString found = [] {
        const QString path = qEnvironmentVariable("PATH");
        return working_python3(path.split(QDir::listSeparator(), Qt::SkipEmptyParts));
    }();
    return found;
}

} // namespace tillmesh::test
