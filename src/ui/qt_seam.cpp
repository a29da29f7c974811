/*
 * Carries log text, bar values, label texts and questions to the widgets through a shared UiQueue.
 * Each queued log, bar or label change captures a copy of the QPointer rather than the view
 * object, so it can still run after the view is destroyed and does nothing once the widget is
 * gone. The question captures by reference instead, as its caller waits for the answer.
 */
#include "ui/qt_seam.h"

#include "ui/message_box.h"
#include "ui/x11_color.h"

#include <QColor>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace tillmesh {

LogBoxSink::LogBoxSink(std::shared_ptr<UiQueue> queue, QPlainTextEdit* box) : queue_(std::move(queue)), box_(box) {}

void LogBoxSink::insert_end(const QString& text)
{
    queue_->run([box = box_, text] {
        if (!box)
            return;
        // A separate cursor appends at the end wherever the user's own cursor or selection stands.
        QTextCursor cursor(box->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    });
}

void LogBoxSink::see_end()
{
    queue_->run([box = box_] {
        if (!box)
            return;
        QScrollBar* bar = box->verticalScrollBar();
        bar->setValue(bar->maximum());
    });
}

BarView::BarView(std::shared_ptr<UiQueue> queue, QProgressBar* bar) : queue_(std::move(queue)), bar_(bar) {}

void BarView::set(double value)
{
    // std::clamp passes NaN through, and std::lround has no defined result for it.
    if (std::isnan(value))
        value = 0.0;
    // 0.1234 becomes 123 steps, and 1.7 is clamped to 1000.
    const int steps = static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * BAR_STEPS));
    queue_->run_latest(bar_.data(), [bar = bar_, steps] {
        if (bar)
            bar->setValue(steps);
    });
}

LabelView::LabelView(std::shared_ptr<UiQueue> queue, QLabel* label) : queue_(std::move(queue)), label_(label) {}

void LabelView::set_text(const QString& text)
{
    queue_->run_latest(label_.data(), [label = label_, text] {
        if (label)
            label->setText(text);
    });
}

BoxQuestion::BoxQuestion(std::shared_ptr<UiQueue> queue, QWidget* parent) : queue_(std::move(queue)), parent_(parent) {}

bool BoxQuestion::ask(const QString& title, const QString& text)
{
    // Stays false, meaning No, when the queued question is never run.
    bool answer = false;
    queue_->run_and_wait([&] { answer = show_box(BoxKind::question, title, text, parent_); });
    return answer;
}

void set_text_color(QLabel* label, const QString& color)
{
    const QColor value = x11_color(color);
    if (!value.isValid())
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, value);
    label->setPalette(palette);
}

} // namespace tillmesh
