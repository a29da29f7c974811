#pragma once

// How long a test waits for an event that is sure to come (QTRY_*_WITH_TIMEOUT): far beyond what
// a loaded two-core machine under the sanitizers needs, so that only a missing event fails the
// test. A passing test waits only as long as the event takes.

namespace tillmesh::test {

inline constexpr int EVENT_TIMEOUT_MS = 120000;

} // namespace tillmesh::test
