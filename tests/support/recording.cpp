#include "support/recording.h"

namespace tillmesh::test {

void RecordingLog::insert_end(const QString& text)
{
    std::lock_guard lock(mutex_);
    lines_.append(text.endsWith(u'\n') ? text.chopped(1) : text);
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
    std::lock_guard lock(mutex_);
    values_.push_back(value);
}

std::vector<double> RecordingBar::values() const
{
    std::lock_guard lock(mutex_);
    return values_;
}

void RecordingLabel::set_text(const QString& text)
{
    std::lock_guard lock(mutex_);
    texts_.append(text);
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

} // namespace tillmesh::test
