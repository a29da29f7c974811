/*
 * Hashes queued pieces in order on a background thread. add() blocks while the queue is full, and
 * reset() and finish() first wait until it is empty and the last piece is hashed, so both act on a
 * whole number of pieces.
 */
#include "server/streaming_hash.h"

namespace tillmesh {

StreamingHash::StreamingHash() : thread_([this] { run(); }) {}

StreamingHash::~StreamingHash()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        // Waiting pieces are dropped, but join() still waits for the one being hashed.
        queue_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

void StreamingHash::add(QByteArray piece)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < MAX_QUEUED; });
    queue_.push_back(std::move(piece));
    changed_.notify_all();
}

// The caller's lock is held again on return, so the thread can't take a new piece while the caller
// uses the hasher.
void StreamingHash::drain(std::unique_lock<std::mutex>& lock)
{
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void StreamingHash::reset()
{
    std::unique_lock lock(mutex_);
    drain(lock);
    hasher_.reset();
}

QString StreamingHash::finish(const QString& base_name)
{
    std::unique_lock lock(mutex_);
    drain(lock);
    return hasher_.finish(base_name);
}

void StreamingHash::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (quit_)
            return;
        const QByteArray piece = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        changed_.notify_all(); // room in the queue
        lock.unlock();
        hasher_.add(piece);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

} // namespace tillmesh
