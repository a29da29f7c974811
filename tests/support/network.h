#pragma once

// Network helpers for tests that talk to loopback servers.

#include "server/http_get.h"

#include <QString>

#include <chrono>

namespace tillmesh::test {

// "https://127.0.0.1:<port>/api/tillmesh.php" on a port that was free a moment ago: connections
// are refused at once, so the directory fetch gives an empty list quickly.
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
