// The Python the comparison tests run must really run: the Windows Store's stubs and a Python 2
// are passed over for a working Python 3 later on the search path.

#include "support/files.h"
#include "support/python.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tillmesh::test;

namespace {

// A program `name` in `folder` that behaves like `kind`: "store stub" (what WindowsApps holds:
// a hint at the Store and exit code 9009), "python 2" or "python 3" (each prints its version).
void write_fake_python(const QString& folder, const QString& name, const QString& kind)
{
#ifdef Q_OS_WIN
    const QString path = QDir(folder).filePath(name + u".cmd"_s);
    QByteArray script;
    if (kind == u"store stub"_s)
        script = "@echo Python was not found; run without arguments to install from the Microsoft Store.\r\n"
                 "@exit /b 9009\r\n";
    else if (kind == u"python 2"_s)
        script = "@echo Python 2.7.18\r\n";
    else
        script = "@echo Python 3.11.2\r\n";
    write_file(path, script);
#else
    const QString path = QDir(folder).filePath(name);
    QByteArray script = "#!/bin/sh\n";
    if (kind == u"store stub"_s)
        script += "echo 'Python was not found; run without arguments to install from the Microsoft Store.' >&2\n"
                  "exit 9009\n";
    else if (kind == u"python 2"_s)
        script += "echo 'Python 2.7.18' >&2\n";
    else
        script += "echo 'Python 3.11.2'\n";
    write_file(path, script);
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw std::runtime_error("cannot make " + path.toStdString() + " executable");
#endif
}

} // namespace

class TestWorkingPython : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void passes_over_what_does_not_run_python3_data()
    {
        // Programs as "<folder>/<name>: <kind>", the folders searched in the order a, b; the
        // expected pick as "<folder>/<name>", or empty for none.
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("store stubs first, Python 3 later")
            << QStringList{u"a/python3: store stub"_s, u"a/python: store stub"_s, u"b/python3: python 3"_s}
            << u"b/python3"_s;
        QTest::newRow("only the store stubs")
            << QStringList{u"a/python3: store stub"_s, u"b/python: store stub"_s} << QString();
        QTest::newRow("python is Python 2 first, Python 3 later")
            << QStringList{u"a/python3: store stub"_s, u"a/python: python 2"_s, u"b/python: python 3"_s}
            << u"b/python"_s;
        QTest::newRow("only Python 2") << QStringList{u"a/python: python 2"_s} << QString();
    }

    void passes_over_what_does_not_run_python3()
    {
        QFETCH(QStringList, programs);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList folders{dir.filePath(u"a"_s), dir.filePath(u"b"_s)};
        for (const QString& folder : folders)
            make_folder(folder);
        for (const QString& program : programs) {
            const QStringList parts = program.split(u": "_s);
            const QStringList place = parts[0].split(u'/');
            write_fake_python(dir.filePath(place[0]), place[1], parts[1]);
        }

        const QString found = working_python3(folders);
        if (expected.isEmpty()) {
            QCOMPARE(found, QString());
            return;
        }
        QVERIFY2(!found.isEmpty(), "no program picked");
        const QFileInfo picked(found);
        QCOMPARE(QDir(picked.absolutePath()).canonicalPath(),
                 QDir(dir.filePath(expected.section(u'/', 0, 0))).canonicalPath());
        QCOMPARE(picked.completeBaseName(), expected.section(u'/', 1));
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestWorkingPython)
#include "test_working_python.moc"
