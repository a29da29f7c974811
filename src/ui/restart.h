#pragma once

namespace tillmesh {

// Replaces the running program with a new instance of the same executable, started detached in
// the same working directory with the same arguments, then ends this one at once without clean-up.
// Removes stale temporary files of the settings and hash cache writes first. Throws Error (and
// keeps running) when the new instance cannot be started.
[[noreturn]] void restart_app();

} // namespace tillmesh
