#pragma once

// The mod hash of a download, computed on a thread of its own while the pieces arrive: receiving
// and hashing overlap, and the archive is never read again once it is on disk. At most
// MAX_QUEUED pieces wait for the hasher, so memory stays flat whatever the archive's size.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "inventory/mod_hash.h"

namespace tillmesh {

class StreamingHash {
public:
    static constexpr std::size_t MAX_QUEUED = 4;

    StreamingHash();
    ~StreamingHash(); // drops what is queued and joins the thread
    StreamingHash(const StreamingHash&) = delete;
    StreamingHash& operator=(const StreamingHash&) = delete;

    // Queues the next bytes; waits while MAX_QUEUED pieces are queued already.
    void add(QByteArray piece);
    // Forgets every byte added so far (the file was truncated).
    void reset();
    // The mod hash of every byte added since the last reset, followed by `base_name`; starts over.
    QString finish(const QString& base_name);

private:
    void run();
    void drain(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> queue_;
    bool busy_ = false; // the hasher holds a piece outside the queue
    bool quit_ = false;
    ModHasher hasher_; // touched by the thread while busy_, else under the mutex
    std::thread thread_;
};

} // namespace tillmesh
