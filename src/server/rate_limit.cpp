/*
 * Limits the combined speed of concurrent readers. The bucket is charged under the lock, while the
 * pause happens outside it, so one waiting reader does not keep others from being charged. Debt
 * adds up in the order of calls, which gives a later caller a later deadline.
 */
#include "server/rate_limit.h"

#include <QThread>

#include <algorithm>

namespace tillmesh {

namespace {

constexpr std::chrono::milliseconds STOP_LOOK{50};

RateLimit::Time real_time()
{
    return {[] { return RateLimit::Clock::now(); },
            [](std::chrono::microseconds step) {
                // A remainder below 1 µs is cut to 0 by take(); pausing 1 µs avoids spinning.
                QThread::usleep(static_cast<unsigned long>(std::max<std::int64_t>(1, step.count())));
            }};
}

} // namespace

// Members initialise in declaration order: capacity_ and last_ need rate_ and time_ first.
RateLimit::RateLimit(double bytes_per_second, Time time)
    : rate_(std::max(bytes_per_second, 1.0)), time_(time.now ? std::move(time) : real_time()), capacity_(rate_ * 0.05),
      last_(time_.now())
{}

qint64 RateLimit::read_size() const
{
    return std::clamp<qint64>(static_cast<qint64>(rate_ * 0.02), 16 * 1024, 1024 * 1024);
}

bool RateLimit::take(qint64 bytes, const std::function<bool()>& stopped)
{
    Clock::time_point until;
    {
        std::lock_guard lock(mutex_);
        const Clock::time_point now = time_.now();
        tokens_ = std::min(capacity_, tokens_ + rate_ * std::chrono::duration<double>(now - last_).count());
        last_ = now;
        // At 1,000,000 bytes/s, 20,000 bytes from an empty bucket leave -20,000, hence a 20 ms
        // wait.
        tokens_ -= static_cast<double>(bytes);
        if (tokens_ >= 0)
            return true;
        // This reader's bytes are paid for once the debt up to and including them is.
        until = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(-tokens_ / rate_));
    }
    for (;;) {
        if (stopped && stopped())
            return false;
        const Clock::duration left = until - time_.now();
        if (left <= Clock::duration::zero())
            return true;
        time_.sleep(std::chrono::duration_cast<std::chrono::microseconds>(std::min<Clock::duration>(left, STOP_LOOK)));
    }
}

} // namespace tillmesh
