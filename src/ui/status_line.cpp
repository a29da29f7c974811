/*
 * Draws a label's text itself, wrapped, centred and limited to a few lines, instead of leaving the
 * painting to QLabel. wrap_text does the line breaking; rewrap() stores its result in wrapped_,
 * which paintEvent() draws without measuring again. A new status, a resize and a font change
 * therefore each go through rewrap(). The size queries from the layout wrap afresh for the width
 * they are asked about and leave wrapped_ alone.
 */
#include "ui/status_line.h"

#include "ui/qt_seam.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

constexpr int MIN_HEIGHT = 28; // the look's standard label height

} // namespace

WrappedText wrap_text(const QString& text, const QFont& font, int width, int max_lines)
{
    WrappedText result;
    if (text.isEmpty())
        return result;
    width = std::max(1, width);
    QString laid = text;
    // QTextLayout breaks at a line separator, not at '\n'. The swap is one character for one, so
    // the spans index laid directly.
    laid.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<int, int>> spans; // start, length
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        spans.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();

    const auto piece = [&](int start, int length) {
        QString part = laid.mid(start, length);
        part.remove(QChar::LineSeparator);
        return part.trimmed();
    };
    // With five spans and max_lines 3, shown is 3: the loop adds spans 0 and 1, and the last line
    // is made from everything from span 2 on.
    const std::size_t shown = std::min<std::size_t>(spans.size(), std::size_t(std::max(1, max_lines)));
    for (std::size_t i = 0; i + 1 < shown; ++i)
        result.lines.append(piece(spans[i].first, spans[i].second));
    if (spans.size() > shown) {
        // The rest of the text, cut to one line with "…".
        QString rest = laid.mid(spans[shown - 1].first);
        rest.replace(QChar::LineSeparator, u' ');
        result.lines.append(QFontMetrics(font).elidedText(rest.trimmed(), Qt::ElideRight, width));
        result.elided = true;
    } else {
        result.lines.append(piece(spans[shown - 1].first, spans[shown - 1].second));
    }
    return result;
}

StatusLine::StatusLine(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void StatusLine::show_status(const QString& text, const QString& colour)
{
    setText(text);
    set_text_color(this, colour);
    rewrap();
}

void StatusLine::rewrap()
{
    const int width = contentsRect().width();
    const WrappedText before = wrapped_;
    wrapped_ = wrap_text(text(), font(), width, MAX_LINES);
    setToolTip(wrapped_.elided ? text() : QString());
    // In a given font the height depends on the number of lines alone, so the same count needs a
    // repaint but no new layout.
    if (before.lines.size() != wrapped_.lines.size())
        updateGeometry();
    update();
}

int StatusLine::height_of(int lines) const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // With a line spacing of 16 and no margins, three lines give 3 * 16 + 6 = 54, while one line
    // gives 22 and is raised to 28.
    return std::max(MIN_HEIGHT, std::max(1, lines) * metrics.lineSpacing() + margins.top() + margins.bottom() + 6);
}

int StatusLine::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const WrappedText wrapped = wrap_text(text(), font(), width - margins.left() - margins.right(), MAX_LINES);
    return height_of(int(wrapped.lines.size()));
}

QSize StatusLine::sizeHint() const
{
    // The floor of 200 keeps a label that is still very narrow from asking for the height of
    // needlessly wrapped text.
    const int width = std::max(this->width(), 200);
    return {width, heightForWidth(width)};
}

QSize StatusLine::minimumSizeHint() const
{
    // A minimum width of 0 lets the layout narrow the label freely, so a long path cannot widen
    // the sidebar.
    return {0, height_of(1)};
}

void StatusLine::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    rewrap();
}

void StatusLine::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        rewrap();
}

void StatusLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const QRect area = contentsRect();
    const int block = int(wrapped_.lines.size()) * metrics.lineSpacing();
    // An area 60 high with a block of 32 starts 14 down; a block taller than the area starts at
    // its top.
    int y = area.top() + std::max(0, (area.height() - block) / 2);
    for (const QString& line : wrapped_.lines) {
        painter.drawText(QRect(area.left(), y, area.width(), metrics.lineSpacing()),
                         Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

} // namespace tillmesh
