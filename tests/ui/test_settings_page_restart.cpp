// The restart after a language change, with the real restart_app: this test program starts a copy
// of itself as a probe, which records how it was started and restarts itself once.

#include "support/event_wait.h"
#include "ui/restart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <iostream>

using namespace Qt::StringLiterals;
using tillmesh::test::DETACHED_START_TIMEOUT_MS;
using tillmesh::test::EVENT_TIMEOUT_MS;

namespace {

constexpr const char* PROBE_FLAG = "--restart-probe";
const QString PROBE_LOG = u"restart_probe.log"_s;
const QChar FIELD_SEPARATOR = u'\x1f';

// One line per start: process id, working directory, arguments after the program.
int run_probe(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QFile log(PROBE_LOG);
    if (!log.open(QIODevice::ReadWrite | QIODevice::Append))
        return 2;
    QStringList fields{QString::number(QCoreApplication::applicationPid()), QDir::currentPath()};
    fields += QCoreApplication::arguments().mid(1);
    log.write((fields.join(FIELD_SEPARATOR) + u'\n').toUtf8());
    log.close();
    log.open(QIODevice::ReadOnly);
    const int starts = int(log.readAll().count('\n'));
    log.close();
    if (starts >= 2)
        return 0;
    // Buffered output that only a flush before the exit brings out.
    std::cout << "probe start " << starts;
    tillmesh::restart_app();
    return 3; // not reached when the restart works
}

} // namespace

class TestSettingsPageRestart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void restart_starts_the_same_program_in_the_same_folder_with_the_same_arguments();
};

void TestSettingsPageRestart::restart_starts_the_same_program_in_the_same_folder_with_the_same_arguments()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList arguments{QString::fromLatin1(PROBE_FLAG), u"zwei Wörter"_s, QString(), u"--x=\"y\""_s};
    QProcess first;
    first.setWorkingDirectory(dir.path());
    first.start(QCoreApplication::applicationFilePath(), arguments);
    QVERIFY(first.waitForFinished(EVENT_TIMEOUT_MS));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(first.readAllStandardOutput(), QByteArray("probe start 1"));

    QFile log(dir.filePath(PROBE_LOG));
    auto lines = [&] {
        if (!log.open(QIODevice::ReadOnly))
            return QStringList();
        const QString text = QString::fromUtf8(log.readAll());
        log.close();
        return text.split(u'\n', Qt::SkipEmptyParts);
    };
    QTRY_COMPARE_WITH_TIMEOUT(lines().size(), 2, DETACHED_START_TIMEOUT_MS); // the restarted probe
    const QStringList before = lines()[0].split(FIELD_SEPARATOR);
    const QStringList after = lines()[1].split(FIELD_SEPARATOR);
    QVERIFY(before[0] != after[0]);                       // a new process
    QCOMPARE(after[1], QDir(dir.path()).canonicalPath()); // the same working directory
    QCOMPARE(before[1], after[1]);
    QCOMPARE(after.mid(2), arguments); // the same arguments, the empty one included
}

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], PROBE_FLAG) == 0)
        return run_probe(argc, argv);
    QCoreApplication app(argc, argv);
    TestSettingsPageRestart test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_settings_page_restart.moc"
