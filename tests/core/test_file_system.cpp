// The waiting rule of a replace that another program refuses for a while (the platform file
// classifies each try; on Windows a scanner or the game holding the archive is "held"): held tries
// are repeated with growing pauses for about ten seconds, with Stop looked at in every step of a
// pause; a try that fails for another reason (a read-only file, a folder) is not repeated.

#include "core/file_system.h"
#include "support/test_main.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using tillmesh::ReplaceTry;

class TestFileSystem : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void held_replace_is_retried_data()
    {
        QTest::addColumn<QList<int>>("tries");     // the outcome of each try (ReplaceTry), the last one repeats
        QTest::addColumn<int>("stop_after_steps"); // -1: no Stop
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<int>("expected_tries");
        QTest::addColumn<qint64>("expected_pause_ms");
        const int done = int(ReplaceTry::Done);
        const int held = int(ReplaceTry::Held);
        const int failed = int(ReplaceTry::Failed);
        QTest::newRow("done at once") << QList<int>{done} << -1 << true << false << false << 1 << qint64(0);
        QTest::newRow("held twice, then done")
            << QList<int>{held, held, done} << -1 << true << false << false << 3 << qint64(50 + 100);
        // 50, 100, 200, 400, 800 ms, then 1 s each until 10 s have passed.
        QTest::newRow("held for ever") << QList<int>{held} << -1 << false << true << false << 15 << qint64(10550);
        QTest::newRow("refused for another reason: at once")
            << QList<int>{failed} << -1 << false << false << false << 1 << qint64(0);
        QTest::newRow("held, then refused for another reason")
            << QList<int>{held, failed} << -1 << false << false << false << 2 << qint64(50);
        // Stop pressed in the first step of the third pause: no further try.
        QTest::newRow("Stop during the waits") << QList<int>{held} << 4 << false << true << true << 3 << qint64(200);
    }

    void held_replace_is_retried()
    {
        QFETCH(QList<int>, tries);
        QFETCH(int, stop_after_steps);
        QFETCH(bool, done);
        QFETCH(bool, held);
        QFETCH(bool, stopped);
        QFETCH(int, expected_tries);
        QFETCH(qint64, expected_pause_ms);
        int tried = 0;
        const auto attempt = [&] {
            const int outcome = tries.value(tried, tries.last());
            ++tried;
            return tillmesh::ReplaceTryResult{ReplaceTry(outcome), u"reason %1"_s.arg(tried)};
        };
        std::atomic<bool> stop{false};
        std::vector<std::chrono::milliseconds> steps;
        const auto sleep = [&](std::chrono::milliseconds step) {
            steps.push_back(step);
            if (int(steps.size()) == stop_after_steps)
                stop = true;
        };
        const tillmesh::ReplaceResult result = tillmesh::replace_with_retries(attempt, &stop, sleep);

        QCOMPARE(result.done, done);
        QCOMPARE(result.held, held);
        QCOMPARE(result.stopped, stopped);
        QCOMPARE(tried, expected_tries);
        QCOMPARE(result.reason, done ? QString() : u"reason %1"_s.arg(tried)); // the last try's reason
        std::chrono::milliseconds slept{0};
        for (const std::chrono::milliseconds step : steps) {
            QVERIFY(step <= tillmesh::REPLACE_PAUSE_STEP); // Stop is seen within a step
            slept += step;
        }
        QCOMPARE(qint64(slept.count()), expected_pause_ms);
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestFileSystem)
#include "test_file_system.moc"
