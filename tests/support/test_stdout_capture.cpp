// The capture of standard output returns what the program printed, without Qt Test's own log
// lines for Qt messages (which outside a test go to standard error).

#include "support/stdout_capture.h"
#include "support/test_main.h"

#include <QTest>

#include <cstdio>

using tillmesh::test::StdoutCapture;

class TestStdoutCapture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keeps_the_programs_lines_and_passes_qt_messages_on()
    {
        StdoutCapture capture;
        std::fputs("API Fehler: eins\n", stdout);
        qWarning("Internal problem, this method must only be called once");
        std::fputs("zwei ohne Zeilenende", stdout);
        std::fflush(stdout);
        QCOMPARE(capture.finish(), QByteArray("API Fehler: eins\nzwei ohne Zeilenende"));
        QCOMPARE(capture.finish(), QByteArray()); // finished once
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestStdoutCapture)
#include "test_stdout_capture.moc"
