#pragma once

// Network helpers for tests that talk to loopback servers.

#include "server/http_get.h"

#include <QString>

#include <chrono>

namespace tillmesh::test {

// A loopback port on which every connection is refused at once, for the rest of the process: a
// socket of ours stays bound to it without listening, so no other server (of this test or of a
// test running beside it) can be given the port meanwhile.
quint16 refused_port();

// "https://127.0.0.1:<refused_port()>/api/tillmesh.php": the directory fetch gives an empty list
// quickly.
QString refused_directory_url();

// Short inactivity limits for its lifetime, for a test of a stalled server (which then fails in
// `limit` instead of in the program's own limits); the previous limits come back at the end.
// Every other test keeps the program's limits, which no loaded machine comes near.
class ShortTimeLimits {
public:
    explicit ShortTimeLimits(std::chrono::milliseconds limit = std::chrono::milliseconds(1000));
    ~ShortTimeLimits();
    ShortTimeLimits(const ShortTimeLimits&) = delete;
    ShortTimeLimits& operator=(const ShortTimeLimits&) = delete;

private:
    TimeLimits previous_;
};

} // namespace tillmesh::test
