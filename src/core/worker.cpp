#include "core/worker.h"

#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

namespace tillmesh {

namespace {

// The worker threads not yet deleted. A thread object is deleted only once its thread has
// finished completely (QThread::wait), not merely once its task has returned: the thread still
// tears down its own objects after that.
struct Workers {
    std::mutex mutex;
    std::size_t started = 0;
    std::vector<QThread*> threads;
};

Workers& workers()
{
    static Workers instance;
    return instance;
}

} // namespace

void start_worker(std::function<void()> task)
{
    // A QThread (not a bare std::thread) so that the task can run local event loops for Qt
    // Network.
    QThread* thread = QThread::create(std::move(task));
    std::lock_guard lock(workers().mutex);
    // Threads that have finished since the last start go now.
    std::erase_if(workers().threads, [](QThread* done) {
        if (!done->isFinished())
            return false;
        done->wait();
        delete done;
        return true;
    });
    thread->start();
    workers().threads.push_back(thread);
    ++workers().started;
}

std::size_t started_workers()
{
    std::lock_guard lock(workers().mutex);
    return workers().started;
}

void wait_for_workers()
{
    std::vector<QThread*> threads;
    {
        std::lock_guard lock(workers().mutex);
        threads.swap(workers().threads);
    }
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }
}

} // namespace tillmesh
