#pragma once

// Test implementations of the seam and of the message boxes: they record what the logic shows,
// thread-safely. Where a recorder takes a callback, it runs after the call is recorded, on the
// caller's thread and outside the recorder's lock (it may act on the run, e.g. raise the stop flag).

#include "core/seam.h"
#include "ui/message_box.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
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

    std::function<void(const QString& line)> on_line; // optional

private:
    mutable std::mutex mutex_;
    QStringList lines_;
    int scrolls_ = 0;
};

class RecordingBar final : public ProgressBar {
public:
    void set(double value) override;
    std::vector<double> values() const;

    std::function<void(double value)> on_set; // optional

private:
    mutable std::mutex mutex_;
    std::vector<double> values_;
};

class RecordingLabel final : public TextLabel {
public:
    void set_text(const QString& text) override;
    QStringList texts() const;

    std::function<void(const QString& text)> on_text; // optional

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

// Installs recording status and server hooks for its lifetime (removing them at the end waits
// for calls still under way).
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

struct ShownBox {
    BoxKind kind;
    QString title;
    QString text;
    bool on_ui_thread;
};

// Replaces every message box for its lifetime: records it and answers with `answer`, or with what
// `on_box` returns. The hook shares the records with the recorder, so a box shown while the
// recorder goes does not write into freed memory (what `on_box` captures is the test's to keep).
class RecordingBoxes {
public:
    using OnBox = std::function<bool(const ShownBox& box)>;
    explicit RecordingBoxes(bool answer = true);
    explicit RecordingBoxes(OnBox on_box);
    ~RecordingBoxes();
    RecordingBoxes(const RecordingBoxes&) = delete;
    RecordingBoxes& operator=(const RecordingBoxes&) = delete;

    std::vector<ShownBox> shown() const;

private:
    struct Shared {
        std::mutex mutex;
        std::vector<ShownBox> shown;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace tillmesh::test
