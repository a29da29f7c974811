// Workers: each start is counted, and the wait for workers returns once their tasks have returned.

#include "core/worker.h"
#include "support/semaphore.h"
#include "support/test_main.h"

#include <QTest>

#include <atomic>
#include <thread>

using namespace tillmesh;

class TestWorker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wait_returns_after_the_tasks_have_returned()
    {
        constexpr int WORKERS = 3;
        tillmesh::test::Semaphore go;
        std::atomic<int> returned{0};
        const std::size_t before = started_workers();
        for (int i = 0; i < WORKERS; ++i) {
            start_worker([&] {
                go.acquire();
                ++returned;
            });
        }
        QCOMPARE(started_workers(), before + WORKERS);
        std::thread releaser([&] { go.release(WORKERS); });
        wait_for_workers();
        QCOMPARE(returned.load(), WORKERS);
        releaser.join();
        wait_for_workers(); // nothing running: returns at once
        QCOMPARE(started_workers(), before + WORKERS);
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestWorker)
#include "test_worker.moc"
