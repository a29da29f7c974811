/*
 * Wraps a QTimer that either its parent object or the wrapper's destructor may delete. The
 * QPointer turns null when the parent goes first, which the destructor, stop() and active() check.
 */
#include "ui/refresh_timer.h"

#include <QPointer>
#include <QTimer>

namespace tillmesh {

namespace {

class QtRefreshTimer final : public RefreshTimer {
public:
    QtRefreshTimer(std::chrono::milliseconds interval, QObject* parent) : timer_(new QTimer(parent))
    {
        timer_->setInterval(interval);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
            if (tick_)
                tick_();
        });
    }
    ~QtRefreshTimer() override
    {
        // Deleting the timer also ends the connection whose lambda uses this object.
        if (timer_)
            delete timer_.data();
    }
    void start(std::function<void()> tick) override
    {
        // A further call replaces the callback and restarts the running interval.
        tick_ = std::move(tick);
        timer_->start();
    }
    void stop() override
    {
        if (timer_)
            timer_->stop();
    }
    bool active() const override { return timer_ && timer_->isActive(); }

private:
    QPointer<QTimer> timer_;
    std::function<void()> tick_;
};

} // namespace

std::unique_ptr<RefreshTimer> make_refresh_timer(std::chrono::milliseconds interval, QObject* parent)
{
    return std::make_unique<QtRefreshTimer>(interval, parent);
}

} // namespace tillmesh
