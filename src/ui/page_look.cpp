#include "ui/page_look.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {
constexpr qreal PANEL_RADIUS = 6.0;
}

QColor panel_colour(int level)
{
    const QColor window = QApplication::palette().color(QPalette::Window);
    // Lighter steps on a dark window, darker ones on a light one.
    const int factor = 100 + 12 * level;
    return window.lightness() < 128 ? window.lighter(factor) : window.darker(factor);
}

RoundedPanel::RoundedPanel(int level, QWidget* parent) : QFrame(parent), colour_(panel_colour(level))
{
    setFrameShape(QFrame::NoFrame);
}

void RoundedPanel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawRoundedRect(QRectF(rect()), PANEL_RADIUS, PANEL_RADIUS);
}

QFont bold_arial(int pixel_size)
{
    QFont font(u"Arial"_s);
    font.setPixelSize(pixel_size);
    font.setBold(true);
    return font;
}

QLabel* make_heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(bold_arial(24));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void add_spaced(QBoxLayout* layout, QWidget* widget, const QMargins& space, Qt::Alignment alignment)
{
    auto* box = new QVBoxLayout;
    box->setContentsMargins(space);
    box->setSpacing(0);
    box->addWidget(widget, 0, alignment);
    layout->addLayout(box);
}

void install_page(QWidget* frame, QWidget* page)
{
    QLayout* layout = frame->layout();
    if (layout == nullptr) {
        layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(page);
}

} // namespace tillmesh
