#pragma once

// A thread of its own that consumes the pieces of a download in order (writing them, hashing
// them), so that receiving, writing and hashing overlap. At most `max_queued` pieces wait for
// it, so memory stays flat whatever the archive's size. A failure of the consumer is kept and
// thrown by the next add() or drain(); pieces after it are dropped.

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <exception>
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

    // Queues the next piece; waits while `max_queued` pieces are queued. Throws the consumer's
    // failure, if there was one.
    void add(QByteArray piece);
    // Waits until every queued piece is consumed. Throws the consumer's failure, if there was
    // one (once; the worker then goes on with the next pieces).
    void drain();

private:
    void run();
    void rethrow_failure(std::unique_lock<std::mutex>& lock);

    Consume consume_;
    std::size_t max_queued_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> queue_;
    bool busy_ = false; // the consumer holds a piece outside the queue
    bool quit_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

} // namespace tillmesh
