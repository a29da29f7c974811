#pragma once

// A thread of its own that consumes the pieces of a download in order (hashing them), so that
// receiving and consuming overlap. At most `max_queued` pieces wait for it, so memory stays flat
// whatever the archive's size. The consumer must not throw.

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tillmesh {

class PieceWorker {
public:
    using Consume = std::function<void(const QByteArray& piece)>;

    PieceWorker(Consume consume, std::size_t max_queued);
    ~PieceWorker(); // drops what is queued and joins the thread
    PieceWorker(const PieceWorker&) = delete;
    PieceWorker& operator=(const PieceWorker&) = delete;

    // Queues the next piece; waits while `max_queued` pieces are queued.
    void add(QByteArray piece);
    // Waits until every queued piece is consumed.
    void drain();

private:
    void run();

    Consume consume_;
    std::size_t max_queued_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> queue_;
    bool busy_ = false; // the consumer holds a piece outside the queue
    bool quit_ = false;
    std::thread thread_;
};

} // namespace tillmesh
