#include "ui/ui_queue.h"

#include <QThread>

#include <future>

namespace tillmesh {

std::shared_ptr<UiQueue> UiQueue::create(QObject* context)
{
    return std::shared_ptr<UiQueue>(new UiQueue(context));
}

UiQueue::UiQueue(QObject* context) : context_(context), ui_thread_(context->thread()) {}

bool UiQueue::on_ui_thread() const
{
    return QThread::currentThread() == ui_thread_;
}

void UiQueue::run(std::function<void()> change)
{
    if (on_ui_thread()) {
        drain();
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return;
        }
        change();
        return;
    }
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    pending_.push_back({next_number_++, std::move(change)});
    schedule_locked();
}

void UiQueue::schedule_locked()
{
    if (scheduled_ || closed_)
        return;
    scheduled_ = true;
    // The context is only deleted after close(), which needs this mutex: it is alive here.
    QMetaObject::invokeMethod(
        context_.data(),
        [self = shared_from_this()] {
            {
                std::lock_guard lock(self->mutex_);
                self->scheduled_ = false;
            }
            self->drain();
        },
        Qt::QueuedConnection);
}

bool UiQueue::run_and_wait(std::function<void()> change)
{
    if (on_ui_thread()) {
        bool ran = false;
        run([&] {
            change();
            ran = true;
        });
        return ran;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // Only the queued change holds the promise, so dropping the change breaks it.
    run([change = std::move(change), done = std::move(done)] {
        change();
        done->set_value();
    });
    try {
        finished.get(); // a dropped change destroys its promise: broken_promise
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

std::size_t UiQueue::pending() const
{
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void UiQueue::drain()
{
    // Only what was issued before this drain began; a change applied here may itself run a drain
    // (a UI-thread change first applies what is queued), which takes the next ones in order.
    std::uint64_t end = 0;
    {
        std::lock_guard lock(mutex_);
        end = next_number_;
    }
    for (;;) {
        std::function<void()> change;
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return;
            if (pending_.empty() || pending_.front().number >= end) {
                if (!pending_.empty())
                    schedule_locked(); // the rest goes in the next turn of the event loop
                return;
            }
            change = std::move(pending_.front().apply);
            pending_.pop_front();
        }
        change();
    }
}

void UiQueue::close()
{
    std::deque<Change> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(pending_);
    }
    // `dropped` ends here, outside the lock: waiting callers see their change dropped.
}

} // namespace tillmesh
