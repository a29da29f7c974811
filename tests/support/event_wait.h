#pragma once

// How long a test waits for an event that is sure to come (QTRY_*_WITH_TIMEOUT): far beyond what
// a loaded two-core machine under the sanitizers needs, so that only a missing event fails the
// test. A passing test waits only as long as the event takes.

namespace tillmesh::test {

inline constexpr int EVENT_TIMEOUT_MS = 120000;

// The same for an event of a process the program starts detached (a restart, the game): such a
// process runs in a session of its own, and on a busy machine it can wait minutes for its first
// time slice (seen: 148 s on two loaded cores, where a plain child started in 0.2 s). CTest's
// limit for a whole test program is 900 s (tests/CMakeLists.txt).
inline constexpr int DETACHED_START_TIMEOUT_MS = 5 * 60 * 1000;

} // namespace tillmesh::test
