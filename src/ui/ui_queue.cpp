#include "ui/ui_queue.h"

#include <QThread>
#include <QTimer>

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
    push(nullptr, std::move(change));
}

void UiQueue::run_latest(const void* target, std::function<void()> change)
{
    push(target, std::move(change));
}

void UiQueue::push(const void* target, std::function<void()> change)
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
    if (target == nullptr) {
        pending_.push_back({next_number_++, std::move(change)});
        replaceable_from_ = next_number_;
    } else if (const auto it = latest_.find(target); it != latest_.end() && it->second >= replaceable_from_) {
        // Waiting, and nothing but other targets' values issued since: the new value takes its place.
        // Numbers in the queue are consecutive from its front.
        pending_[std::size_t(it->second - pending_.front().number)].apply = std::move(change);
        return;
    } else {
        latest_[target] = next_number_;
        pending_.push_back({next_number_++, std::move(change), target});
    }
    schedule_locked();
}

void UiQueue::schedule_locked()
{
    if (scheduled_ || closed_)
        return;
    scheduled_ = true;
    // The context is only deleted after close(), which needs this mutex: it is alive here.
    QMetaObject::invokeMethod(
        context_.data(), [self = shared_from_this()] { self->drain_in_time(); }, Qt::QueuedConnection);
}

void UiQueue::drain_in_time()
{
    const auto run_drain = [self = shared_from_this()] {
        {
            std::lock_guard lock(self->mutex_);
            self->scheduled_ = false;
        }
        self->drain();
    };
    const qint64 since = last_drain_.isValid() ? last_drain_.elapsed() : qint64(FRAME_MS);
    if (since >= FRAME_MS || context_.isNull())
        run_drain();
    else
        QTimer::singleShot(int(FRAME_MS - since), context_.data(), run_drain);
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
    last_drain_.start();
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
            Change& front = pending_.front();
            if (front.target != nullptr) {
                const auto it = latest_.find(front.target);
                if (it != latest_.end() && it->second == front.number)
                    latest_.erase(it); // applied now: a later value queues anew
            }
            change = std::move(front.apply);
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
        latest_.clear();
    }
    // `dropped` ends here, outside the lock: waiting callers see their change dropped.
}

} // namespace tillmesh
