#pragma once

// The seam between the logic and the window. The logic shows things only through these small
// interfaces; the window implements them by posting to the UI thread in call order, tests
// implement them by recording.

#include <QString>

#include <functional>

namespace tillmesh {

// A text box that lines are appended to.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void insert_end(const QString& text) = 0; // insert text at the end
    virtual void see_end() = 0;                       // scroll so that the end is visible
};

// A sink that discards everything (the start-up check hashes without logging).
class DummyGUI final : public LogSink {
public:
    void insert_end(const QString&) override {}
    void see_end() override {}
};

// Appends `text` and a line break to `gui` and scrolls to the end. `color` is accepted and has no
// effect: every line shows in the box's normal text colour.
void log(LogSink& gui, const QString& text, const QString& color = {});

// A progress bar, 0.0 to 1.0.
class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual void set(double value) = 0;
};

// A one-line text label.
class TextLabel {
public:
    virtual ~TextLabel() = default;
    virtual void set_text(const QString& text) = 0;
};

// A yes/no question, called on a worker; the window shows it on the UI thread while the worker
// waits for the answer.
class YesNoQuestion {
public:
    virtual ~YesNoQuestion() = default;
    virtual bool ask(const QString& title, const QString& text) = 0;
};

// Process-wide hooks for the sidebar's status line and server label. Callable from any thread;
// no-ops until the window installs its posters.
using StatusHook = std::function<void(const QString& text, const QString& color)>;
using ServerHook = std::function<void(const QString& text)>;

void set_status(const QString& text, const QString& text_color = QStringLiteral("white"));
void set_server(const QString& text);
// Installing (an empty hook restores the no-op) returns once every call of the previous hook
// has returned, so whatever that hook reaches may be destroyed then. Not to be called from
// inside a hook.
void install_status_hook(StatusHook hook);
void install_server_hook(ServerHook hook);

} // namespace tillmesh
