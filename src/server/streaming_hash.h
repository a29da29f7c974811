#pragma once

// The mod hash of a download, computed on a thread of its own while the pieces arrive: receiving
// and hashing overlap, and the archive is never read again once it is on disk.

#include "inventory/mod_hash.h"
#include "server/piece_worker.h"

#include <QByteArray>
#include <QString>

namespace tillmesh {

class StreamingHash {
public:
    // Pieces that may wait for the hasher (memory stays flat whatever the archive's size).
    static constexpr std::size_t MAX_QUEUED = 8;

    StreamingHash() : worker_([this](const QByteArray& piece) { hasher_.add(piece); }, MAX_QUEUED) {}

    // Queues the next bytes; waits while MAX_QUEUED pieces are queued already.
    void add(QByteArray piece) { worker_.add(std::move(piece)); }
    // Forgets every byte added so far (the file was truncated).
    void reset()
    {
        worker_.drain();
        hasher_.reset();
    }
    // The mod hash of every byte added since the last reset, followed by `base_name`; starts over.
    QString finish(const QString& base_name)
    {
        worker_.drain();
        return hasher_.finish(base_name);
    }

private:
    ModHasher hasher_; // touched by the worker's thread only between drains
    PieceWorker worker_;
};

} // namespace tillmesh
