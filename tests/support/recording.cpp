/*
 * Stands in for the log, progress bar, label, question and message boxes, and keeps what each was
 * told. Calls may come from worker threads while the test reads, so the records are guarded by a
 * mutex and the getters return copies. The status, server and box recorders plug themselves in by
 * installing hooks when constructed and put empty hooks in their place when destroyed.
 */
#include "support/recording.h"

#include <QCoreApplication>
#include <QThread>

namespace tillmesh::test {

void RecordingLog::insert_end(const QString& text)
{
    // Cuts at most one line break: "a\n" is recorded as "a", and "a\n\n" as "a\n".
    const QString line = text.endsWith(u'\n') ? text.chopped(1) : text;
    {
        std::lock_guard lock(mutex_);
        lines_.append(line);
    }
    // With the lock already dropped, the callback can call lines() without deadlocking on the
    // non-recursive mutex. The member itself is read unlocked, so set it before other threads
    // start logging.
    if (on_line)
        on_line(line);
}

void RecordingLog::see_end()
{
    std::lock_guard lock(mutex_);
    ++scrolls_;
}

QStringList RecordingLog::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

int RecordingLog::scrolls() const
{
    std::lock_guard lock(mutex_);
    return scrolls_;
}

void RecordingBar::set(double value)
{
    {
        std::lock_guard lock(mutex_);
        values_.push_back(value);
    }
    if (on_set)
        on_set(value);
}

std::vector<double> RecordingBar::values() const
{
    std::lock_guard lock(mutex_);
    return values_;
}

void RecordingLabel::set_text(const QString& text)
{
    {
        std::lock_guard lock(mutex_);
        texts_.append(text);
    }
    if (on_text)
        on_text(text);
}

QStringList RecordingLabel::texts() const
{
    std::lock_guard lock(mutex_);
    return texts_;
}

bool AnsweringQuestion::ask(const QString& title, const QString& text)
{
    std::lock_guard lock(mutex_);
    asked_.emplace_back(title, text);
    return answer_;
}

std::vector<std::pair<QString, QString>> AnsweringQuestion::asked() const
{
    std::lock_guard lock(mutex_);
    return asked_;
}

RecordingHooks::RecordingHooks()
{
    install_status_hook([this](const QString& text, const QString& color) {
        std::lock_guard lock(mutex_);
        statuses_.emplace_back(text, color);
    });
    install_server_hook([this](const QString& text) {
        std::lock_guard lock(mutex_);
        servers_.append(text);
    });
}

RecordingHooks::~RecordingHooks()
{
    // The hooks capture `this`, so they must be taken out here, before the mutex and the lists
    // they write to are destroyed.
    install_status_hook({});
    install_server_hook({});
}

std::vector<std::pair<QString, QString>> RecordingHooks::statuses() const
{
    std::lock_guard lock(mutex_);
    return statuses_;
}

QStringList RecordingHooks::servers() const
{
    std::lock_guard lock(mutex_);
    return servers_;
}

RecordingBoxes::RecordingBoxes(bool answer) : RecordingBoxes(OnBox([answer](const ShownBox&) { return answer; })) {}

RecordingBoxes::RecordingBoxes(OnBox on_box)
{
    // Captures a copy of the shared pointer instead of `this`, so the records live as long as the
    // hook does.
    install_box_hook(
        [shared = shared_, on_box = std::move(on_box)](BoxKind kind, const QString& title, const QString& text) {
            const QCoreApplication* app = QCoreApplication::instance();
            // Without an application object there is no UI thread to compare with, and the flag is
            // false.
            const ShownBox box{kind, title, text, app != nullptr && QThread::currentThread() == app->thread()};
            {
                std::lock_guard lock(shared->mutex);
                shared->shown.push_back(box);
            }
            return on_box(box);
        });
}

RecordingBoxes::~RecordingBoxes()
{
    install_box_hook({});
}

std::vector<ShownBox> RecordingBoxes::shown() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->shown;
}

} // namespace tillmesh::test
