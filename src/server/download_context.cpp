/*
 * Keeps a mutex-guarded table of the bytes each download still expects, and merges the global stop
 * flag with the run's own.
 */
#include "server/download_context.h"

#include "core/stop_event.h"

namespace tillmesh {

void InFlightBytes::set(const void* owner, qint64 bytes)
{
    std::lock_guard lock(mutex_);
    // Zero or less erases the entry, so finished owners add nothing.
    if (bytes > 0)
        left_[owner] = bytes;
    else
        left_.erase(owner);
}

qint64 InFlightBytes::others(const void* owner) const
{
    std::lock_guard lock(mutex_);
    qint64 sum = 0;
    for (const auto& [who, bytes] : left_)
        if (who != owner)
            sum += bytes;
    return sum;
}

bool DownloadContext::stopped() const
{
    return stop_event.load() || (abort && abort->load());
}

} // namespace tillmesh
