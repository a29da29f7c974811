#pragma once

// One ordered queue of widget changes for the UI thread. Every poster of the window (status line,
// server label, log box, bars, download label, yes/no question) hands its change to this one
// queue, so changes from any thread are applied on the UI thread in the order issued. Changes
// that set the whole state of one widget (a text, a bar's value) are coalesced to what the screen
// can show: a later one for the same widget replaces a waiting one, unless any other change (a
// log line, a question) was issued in between; and the queue is applied at most once per frame.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tillmesh {

class UiQueue : public std::enable_shared_from_this<UiQueue> {
public:
    // `context` lives on the UI thread; the queue's work runs in its event delivery.
    static std::shared_ptr<UiQueue> create(QObject* context);

    // On the UI thread: applies everything queued so far, then `change`, at once. On any other
    // thread: queues `change` and returns at once. After close() changes are dropped.
    void run(std::function<void()> change);

    // Like run(), for a change that sets the whole state of `target` (a widget's text and colour,
    // a bar's value). While it waits, a later run_latest() for the same target takes its place
    // (and applies there), provided no run() or run_and_wait() was issued after it: a value never
    // moves across another kind of change, such as a log line.
    void run_latest(const void* target, std::function<void()> change);

    // Like run(), but a caller on another thread waits until `change` has run on the UI thread.
    // Returns false when the change was dropped (the queue was closed before it ran).
    bool run_and_wait(std::function<void()> change);

    // Applies, in order, the changes that were queued when it began (UI thread only). Changes
    // queued meanwhile wait for the next drain, so that posting workers cannot keep the UI thread
    // from its events.
    void drain();

    // The least time between two drains the event loop runs by itself: one frame of a 60 Hz
    // screen. Changes that arrive sooner wait for the next frame, coalesced as above.
    static constexpr int FRAME_MS = 16;

    // Drops every queued and later change. Called by the window before its widgets go.
    void close();

    bool on_ui_thread() const;

    // The number of changes waiting for the UI thread.
    std::size_t pending() const;

private:
    explicit UiQueue(QObject* context);

    QPointer<QObject> context_;
    QThread* ui_thread_; // the context's thread, kept so that no caller reads the context itself
    struct Change {
        std::uint64_t number; // issue order
        std::function<void()> apply;
        const void* target = nullptr; // set for a run_latest() change
    };

    void push(const void* target, std::function<void()> change);
    // With mutex_ held: asks the event loop for a drain unless one is asked for already.
    void schedule_locked();
    // On the UI thread: drains now, or at the next frame when the last drain was less than a frame ago.
    void drain_in_time();

    mutable std::mutex mutex_;
    std::deque<Change> pending_;
    std::uint64_t next_number_ = 0;
    // The waiting run_latest() change of each target, by number, and the number after the last
    // other change: only a change issued at or after it may be replaced.
    std::unordered_map<const void*, std::uint64_t> latest_;
    std::uint64_t replaceable_from_ = 0;
    QElapsedTimer last_drain_; // UI thread only
    bool scheduled_ = false;   // a drain is posted to the event loop and has not begun
    bool closed_ = false;
};

} // namespace tillmesh
