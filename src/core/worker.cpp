#include "core/worker.h"

#include <QThread>

#include <condition_variable>
#include <mutex>

namespace tillmesh {

namespace {

struct Workers {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t started = 0;
    std::size_t running = 0;
};

Workers& workers()
{
    static Workers instance;
    return instance;
}

} // namespace

void start_worker(std::function<void()> task)
{
    {
        std::lock_guard lock(workers().mutex);
        ++workers().started;
        ++workers().running;
    }
    // A QThread (not a bare std::thread) so that the task can run local event loops for Qt
    // Network. The thread object deletes itself when the task has ended.
    QThread* thread = QThread::create([task = std::move(task)] {
        struct Ended {
            ~Ended()
            {
                std::lock_guard lock(workers().mutex);
                if (--workers().running == 0)
                    workers().ended.notify_all();
            }
        } ended;
        task();
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

std::size_t started_workers()
{
    std::lock_guard lock(workers().mutex);
    return workers().started;
}

void wait_for_workers()
{
    std::unique_lock lock(workers().mutex);
    workers().ended.wait(lock, [] { return workers().running == 0; });
}

} // namespace tillmesh
