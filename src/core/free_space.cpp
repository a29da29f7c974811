/*
 * Routes free-space queries to an installed probe or else to the platform's query; one mutex
 * guards the probe.
 */
#include "core/free_space.h"

#include <mutex>

namespace tillmesh {

namespace {

std::mutex probe_mutex;
FreeSpaceProbe installed_probe;

} // namespace

void install_free_space_probe(FreeSpaceProbe probe)
{
    const std::lock_guard lock(probe_mutex);
    installed_probe = std::move(probe);
}

std::optional<qint64> free_disk_space(const QString& path)
{
    FreeSpaceProbe probe;
    {
        // Only the copy needs the lock: a probe may itself call install_free_space_probe without
        // deadlocking.
        const std::lock_guard lock(probe_mutex);
        probe = installed_probe;
    }
    return probe ? probe(path) : system_free_disk_space(path);
}

} // namespace tillmesh
