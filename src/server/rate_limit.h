#pragma once

// One speed limit over every connection of a run: a token bucket that the readers draw from after
// each read. A read may run the bucket into debt; the reader then waits until the rate has paid
// it back, so the bytes of all readers together follow the rate however many there are. Bursts
// stay small: the bucket holds at most 50 ms of the rate, and each read asks for at most 20 ms.

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <mutex>

namespace tillmesh {

// Bytes per MB of the limit, as in the download label.
inline constexpr double LIMIT_MB = 1048576.0;

class RateLimit {
public:
    using Clock = std::chrono::steady_clock;
    // The clock and the pause the limit uses (tests give virtual ones).
    struct Time {
        std::function<Clock::time_point()> now;
        std::function<void(std::chrono::microseconds)> sleep;
    };

    explicit RateLimit(double bytes_per_second, Time time = {});
    RateLimit(const RateLimit&) = delete;
    RateLimit& operator=(const RateLimit&) = delete;

    double bytes_per_second() const { return rate_; }
    // The largest read that keeps bursts small (16 KiB to 1 MiB).
    qint64 read_size() const;
    // Counts `bytes` just read and waits until the rate allows them. `stopped` is asked at least
    // every 50 ms while waiting; returns false as soon as it says true.
    bool take(qint64 bytes, const std::function<bool()>& stopped);

private:
    const double rate_;
    const Time time_;
    const double capacity_;
    std::mutex mutex_;
    double tokens_ = 0;
    Clock::time_point last_;
};

} // namespace tillmesh
