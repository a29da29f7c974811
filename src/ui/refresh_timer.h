#pragma once

// The clock of the saved servers' live refresh, replaceable in tests: a test fires the ticks
// itself instead of waiting for them.

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace tillmesh {

inline constexpr std::chrono::milliseconds FEED_REFRESH_INTERVAL{60000};

class RefreshTimer {
public:
    virtual ~RefreshTimer() = default;
    // Calls `tick` on the UI thread every interval from now on, until stop().
    virtual void start(std::function<void()> tick) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
};

// A QTimer every `interval`, a child of `parent`.
std::unique_ptr<RefreshTimer> make_refresh_timer(std::chrono::milliseconds interval, QObject* parent);

} // namespace tillmesh
