// How the program ends at window close and restart: buffered output still comes out, the exit
// code is the one given, and no static destructor or atexit handler runs (they would run under
// worker threads that are still busy). This test program starts a copy of itself as the probe.

#include "support/event_wait.h"
#include "ui/ui_platform.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

constexpr const char* PROBE_FLAG = "--end-process-probe";

struct SaysWhenDestroyed {
    ~SaysWhenDestroyed() { std::fputs(" static destructor", stdout); }
};
SaysWhenDestroyed says_when_destroyed;

int run_probe()
{
    std::atexit([] { std::fputs(" atexit", stdout); });
    // Buffered in both the C and the C++ stream: only the flush brings it out.
    std::cout << "C++ stream";
    std::fputs(" C stream", stdout);
    std::cerr << "error stream";
    tillmesh::end_process_now(7);
}

} // namespace

class TestEndProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ends_at_once_with_everything_written()
    {
        QProcess probe;
        probe.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(PROBE_FLAG)});
        QVERIFY(probe.waitForFinished(tillmesh::test::EVENT_TIMEOUT_MS));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 7);
        QCOMPARE(probe.readAllStandardOutput(), QByteArray("C++ stream C stream"));
        QCOMPARE(probe.readAllStandardError(), QByteArray("error stream"));
    }
};

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], PROBE_FLAG) == 0)
        return run_probe();
    QCoreApplication app(argc, argv);
    TestEndProcess test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_end_process.moc"
