#pragma once

#include <QLockFile>

namespace tillmesh {

// Tries once, without waiting, to take `lock` (its stale time set by the caller). A lock file that
// names this very process was left by an ended holder whose process id the system has handed on
// to this one (Wine does so right after a crash), so it is taken over. Only for a caller that knows
// this process does not hold that file through another QLockFile.
bool try_lock_now(QLockFile& lock);

} // namespace tillmesh
