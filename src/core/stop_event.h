#pragma once

#include <atomic>

namespace tillmesh {

// The one process-wide stop flag: raised by Stop, lowered at the start of every sync run, read by
// the run before each download and by the download before each piece.
inline std::atomic<bool> stop_event{false};

} // namespace tillmesh
