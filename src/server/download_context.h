#pragma once

// What the downloads of one sync run share: the language of their lines, a second stop flag the
// run raises when it ends early, the bytes still to come of every download in flight (the free
// space must hold all of them), one speed limit over all connections, and where each download
// reports its bytes.

#include "core/json.h"

#include <QtGlobal>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

namespace tillmesh {

class RateLimit;

// The bytes still to come of the downloads in flight, by download.
class InFlightBytes {
public:
    // Sets what `owner` still expects (0 removes it).
    void set(const void* owner, qint64 bytes);
    // What every download but `owner` still expects.
    qint64 others(const void* owner) const;

private:
    mutable std::mutex mutex_;
    std::map<const void*, qint64> left_;
};

// Told of every change of a download's bytes: `done` of `total` (0: unknown) are there, `received`
// of them came in the current attempt; `written`: all of `done` is in the ".part" (else some wait
// in the piece being gathered).
class ByteProgress {
public:
    virtual ~ByteProgress() = default;
    virtual void moved(qint64 done, qint64 total, qint64 received, bool written) = 0;
};

struct DownloadContext {
    // The settings' "language" value (absent: German) for the lines of the text table.
    std::optional<Json> language;
    // Seen like stop_event (the run raises it when it ends while others are in flight).
    const std::atomic<bool>* abort = nullptr;
    InFlightBytes* in_flight = nullptr;
    RateLimit* limit = nullptr;
    ByteProgress* progress = nullptr;

    bool stopped() const;
};

} // namespace tillmesh
