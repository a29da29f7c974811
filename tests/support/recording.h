#pragma once

// Test implementations of the seam: they record what the logic shows, thread-safely.

#include "core/seam.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace tillmesh::test {

// Records the lines logged (one entry per insert, the trailing line break removed).
class RecordingLog final : public LogSink {
public:
    void insert_end(const QString& text) override;
    void see_end() override;
    QStringList lines() const;
    int scrolls() const;

private:
    mutable std::mutex mutex_;
    QStringList lines_;
    int scrolls_ = 0;
};

class RecordingBar final : public ProgressBar {
public:
    void set(double value) override;
    std::vector<double> values() const;

private:
    mutable std::mutex mutex_;
    std::vector<double> values_;
};

class RecordingLabel final : public TextLabel {
public:
    void set_text(const QString& text) override;
    QStringList texts() const;

private:
    mutable std::mutex mutex_;
    QStringList texts_;
};

// Answers every question with a fixed answer and records what was asked.
class AnsweringQuestion final : public YesNoQuestion {
public:
    explicit AnsweringQuestion(bool answer) : answer_(answer) {}
    bool ask(const QString& title, const QString& text) override;
    std::vector<std::pair<QString, QString>> asked() const;

private:
    bool answer_;
    mutable std::mutex mutex_;
    std::vector<std::pair<QString, QString>> asked_;
};

// Installs recording status and server hooks for its lifetime.
class RecordingHooks {
public:
    RecordingHooks();
    ~RecordingHooks();
    RecordingHooks(const RecordingHooks&) = delete;
    RecordingHooks& operator=(const RecordingHooks&) = delete;

    std::vector<std::pair<QString, QString>> statuses() const; // text, colour
    QStringList servers() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<QString, QString>> statuses_;
    QStringList servers_;
};

} // namespace tillmesh::test
