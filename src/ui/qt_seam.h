#pragma once

// The window's side of the seam (core/seam.h): the log box, the bars, the download label and the
// yes/no question. Each is callable from any thread and hands its change to the window's one
// UiQueue, so that changes are applied on the UI thread in the order issued; a bar's value and a
// label's text are coalesced there (UiQueue::run_latest), log lines and questions never.

#include "core/seam.h"
#include "ui/ui_queue.h"

#include <QPointer>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QWidget;

namespace tillmesh {

// The log box: lines accumulate without a limit.
class LogBoxSink final : public LogSink {
public:
    LogBoxSink(std::shared_ptr<UiQueue> queue, QPlainTextEdit* box);
    void insert_end(const QString& text) override;
    void see_end() override;

private:
    std::shared_ptr<UiQueue> queue_;
    QPointer<QPlainTextEdit> box_;
};

// A bar value 0.0 to 1.0 shown on a QProgressBar with the range 0..BAR_STEPS.
inline constexpr int BAR_STEPS = 1000;

class BarView final : public ProgressBar {
public:
    BarView(std::shared_ptr<UiQueue> queue, QProgressBar* bar);
    void set(double value) override;

private:
    std::shared_ptr<UiQueue> queue_;
    QPointer<QProgressBar> bar_;
};

class LabelView final : public TextLabel {
public:
    LabelView(std::shared_ptr<UiQueue> queue, QLabel* label);
    void set_text(const QString& text) override;

private:
    std::shared_ptr<UiQueue> queue_;
    QPointer<QLabel> label_;
};

// Asks on the UI thread with a Yes/No box while the calling worker waits. "No" when the window
// has gone before the question could be shown.
class BoxQuestion final : public YesNoQuestion {
public:
    BoxQuestion(std::shared_ptr<UiQueue> queue, QWidget* parent);
    bool ask(const QString& title, const QString& text) override;

private:
    std::shared_ptr<UiQueue> queue_;
    QPointer<QWidget> parent_;
};

// Sets a label's text colour: an X11 colour name ("lightgreen", see ui/x11_color.h) or
// "#rrggbb". An unknown name leaves the colour unchanged.
void set_text_color(QLabel* label, const QString& color);

} // namespace tillmesh
