#pragma once

#include <atomic>

namespace tillmesh {

// The one process-wide stop flag: raised by Stop, lowered at the start of every sync run, read by
// every step of the run (the wait for the hash cache, its first build, the backup's moves and
// copies, the restores, the downloads) at least every quarter second.
inline std::atomic<bool> stop_event{false};

// Thrown when a step that was given a stop flag saw it raised; it ends the step with nothing half
// done (a copy in progress is removed, a refresh keeps the archives committed before).
struct StopRequested {};

// Throws StopRequested when `stop` is given and raised.
inline void throw_if_stopped(const std::atomic<bool>* stop)
{
    if (stop != nullptr && stop->load())
        throw StopRequested{};
}

} // namespace tillmesh
