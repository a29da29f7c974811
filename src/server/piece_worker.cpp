/*
 * Runs a consumer on one background thread, fed through a bounded queue. A single mutex guards the
 * queue and both flags, and a single condition variable serves the producer, drain() and the
 * thread, hence notify_all() throughout.
 */
#include "server/piece_worker.h"

#include <algorithm>

namespace tillmesh {

// A limit of 0 would make add() wait forever, so at least 1 is used. The thread starts last, when
// the members run() uses exist.
PieceWorker::PieceWorker(Consume consume, std::size_t max_queued)
    : consume_(std::move(consume)), max_queued_(std::max<std::size_t>(max_queued, 1)), thread_([this] { run(); })
{}

PieceWorker::~PieceWorker()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void PieceWorker::add(QByteArray piece)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < max_queued_; });
    queue_.push_back(std::move(piece));
    changed_.notify_all();
}

void PieceWorker::drain()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void PieceWorker::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (quit_)
            return;
        QByteArray piece = std::move(queue_.front());
        queue_.pop_front();
        // Set under the same lock as the pop, so drain() can't take an empty queue for finished
        // work.
        busy_ = true;
        changed_.notify_all(); // room in the queue
        lock.unlock();
        consume_(piece);
        piece = QByteArray(); // released outside the lock
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

} // namespace tillmesh
