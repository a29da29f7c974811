// A second start in the working folder of a running window: two real processes of the program.

#include "support/event_wait.h"
#include "support/files.h"
#include "support/test_main.h"
#include "ui/single_window.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

namespace {

// The program, started in `work` (its settings file there; the directory host never resolves).
struct Program {
    QProcess process;

    explicit Program(const QString& work)
    {
        process.setWorkingDirectory(work);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QString::fromUtf8(TILLMESH_PROGRAM), {});
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(EVENT_TIMEOUT_MS);
        }
    }
};

// Whether a window holds `work` and answers there (the test's connection asks for nothing).
bool window_answers(const QString& work)
{
    QLocalSocket socket;
    socket.connectToServer(working_folder_key(work));
    return socket.waitForConnected(1000);
}

} // namespace

class SecondStartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void a_second_start_brings_the_window_forward_data()
    {
        QTest::addColumn<bool>("first_killed");
        QTest::newRow("window running") << false;
        // The first window was killed: its lock file (and on POSIX its socket) are taken over.
        QTest::newRow("window killed before") << true;
    }

    void a_second_start_brings_the_window_forward()
    {
        QFETCH(bool, first_killed);
        QTemporaryDir dir;
        const QString work = dir.filePath(u"Arbeits Ordner"_s);
        make_folder(work);
        write_file(work + u"/tillmesh_config.json"_s, R"({"language": "de"})");

        Program first(work);
        QTRY_VERIFY_WITH_TIMEOUT(window_answers(work), EVENT_TIMEOUT_MS);
        if (first_killed) {
            first.process.kill();
            QVERIFY(first.process.waitForFinished(EVENT_TIMEOUT_MS));
            QVERIFY(!window_answers(work));
            Program again(work); // opens its window: nobody holds the folder
            QTRY_VERIFY_WITH_TIMEOUT(window_answers(work), EVENT_TIMEOUT_MS);
            QCOMPARE(again.process.state(), QProcess::Running);
            return;
        }

        // Started another way of writing the same folder: it meets the same window.
        Program second(work + u"/../Arbeits Ordner/."_s);
        QVERIFY(second.process.waitForFinished(EVENT_TIMEOUT_MS));
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(second.process.readAllStandardOutput()).trimmed(),
                 u"Tillmesh läuft schon in diesem Ordner: Fenster nach vorn geholt"_s);
        QCOMPARE(first.process.state(), QProcess::Running);
        QVERIFY(window_answers(work));
    }

    // A start that the system gave the process id of an ended holder (Wine does so right after a
    // crash) finds a lock file naming itself: it holds no claim, so it takes the folder over
    // instead of waiting for an answer from itself.
    void a_lock_left_under_this_process_id_is_taken_over()
    {
        QTemporaryDir dir;
        const QString work = dir.path();
        const QString lock_path = QDir::temp().filePath(working_folder_key(work) + u".lock"_s);
        QByteArray left;
        {
            QLockFile ours(lock_path);
            QVERIFY(ours.tryLock(0));
            left = read_file(lock_path);
        }
        write_file(lock_path, left);

        QCOMPARE(claim_working_folder(work), WorkingFolderClaim::first);
        QVERIFY(window_answers(work));
        release_working_folder();
        QVERIFY(!QFileInfo::exists(lock_path));
    }
};

TILLMESH_TEST_GUILESS_MAIN(SecondStartTest)
#include "test_second_start.moc"
