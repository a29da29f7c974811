#pragma once

// The text of the program's own error that an action throws, for tests that compare what the
// user would be told.

#include "core/error.h"

#include <QString>

#include <functional>

namespace tillmesh::test {

// The text of the tillmesh::Error that `action` throws; empty when it throws none.
inline QString failure_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.text();
    }
    return {};
}

} // namespace tillmesh::test
