#pragma once

// One ordered queue of widget changes for the UI thread. Every poster of the window (status line,
// server label, log box, bars, download label, yes/no question) hands its change to this one
// queue, so changes from any thread are applied on the UI thread in exactly the order issued.

#include <QObject>
#include <QPointer>
#include <QThread>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tillmesh {

class UiQueue : public std::enable_shared_from_this<UiQueue> {
public:
    // `context` lives on the UI thread; the queue's work runs in its event delivery.
    static std::shared_ptr<UiQueue> create(QObject* context);

    // On the UI thread: applies everything queued so far, then `change`, at once. On any other
    // thread: queues `change` and returns at once. After close() changes are dropped.
    void run(std::function<void()> change);

    // Like run(), but a caller on another thread waits until `change` has run on the UI thread.
    // Returns false when the change was dropped (the queue was closed before it ran).
    bool run_and_wait(std::function<void()> change);

    // Applies, in order, the changes that were queued when it began (UI thread only). Changes
    // queued meanwhile wait for the next turn of the event loop, so that posting workers cannot
    // keep the UI thread from its events.
    void drain();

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
    };

    // With mutex_ held: asks the event loop for a drain unless one is asked for already.
    void schedule_locked();

    mutable std::mutex mutex_;
    std::deque<Change> pending_;
    std::uint64_t next_number_ = 0;
    bool scheduled_ = false; // a drain is posted to the event loop and has not begun
    bool closed_ = false;
};

} // namespace tillmesh
