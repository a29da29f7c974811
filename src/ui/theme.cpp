#include "ui/theme.h"

#include "ui/ui_platform.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFontInfo>
#include <QFrame>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

QColor color(const char* name)
{
    return QColor::fromString(QLatin1StringView(name));
}

QPalette dark_palette()
{
    QPalette p;
    const QColor window = color(WINDOW_COLOR);
    const QColor frame = color(FRAME_COLOR);
    const QColor text = color(TEXT_COLOR);
    const QColor accent = color(ACCENT_COLOR);
    const QColor disabled_text(0x99, 0x99, 0x99);

    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x1d, 0x1e, 0x1e));
    p.setColor(QPalette::AlternateBase, frame);
    p.setColor(QPalette::ToolTipBase, frame);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x85, 0x85, 0x85));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, color(INNER_FRAME_COLOR));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x4a, 0x4d, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x3d, 0x3d, 0x3d));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    p.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x3b, 0x8e, 0xd0));
    p.setColor(QPalette::LinkVisited, QColor(0x5c, 0x9f, 0xd6));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabled_text);
    }
    return p;
}

// The sheet keeps to shapes and shades; text colours come from the palette, so that a label's
// own palette colour (the status line) shows.
QString style_sheet()
{
    return uR"(
QFrame[tm_depth="0"] { background: transparent; border: none; }
QFrame[tm_depth="1"] { background: %1; border: none; border-radius: 6px; }
QFrame[tm_depth="2"] { background: %2; border: none; border-radius: 6px; }
QFrame[tm_depth="3"] { background: %1; border: none; border-radius: 6px; }
QFrame[tm_square="true"] { border-radius: 0px; }
QLabel { background: transparent; }

QPushButton {
    background: %3; color: %5; border: none; border-radius: 6px; padding: 0px 10px;
}
QPushButton:hover { background: %4; }
QPushButton:pressed { background: %4; }
QPushButton:disabled { color: #999999; }
QPushButton#stop_button { background: %6; }
QPushButton#stop_button:hover, QPushButton#stop_button:pressed { background: %7; }
QMessageBox QPushButton, QDialogButtonBox QPushButton, QFileDialog QPushButton {
    min-width: 90px; min-height: 28px;
}

QPlainTextEdit, QTextEdit {
    background: #1d1e1e; color: %5; border: none; border-radius: 6px; padding: 4px;
    selection-background-color: %3;
}
QLineEdit {
    background: #343638; color: %5; border: 2px solid #565b5e; border-radius: 6px;
    min-height: 24px; padding: 0px 6px; selection-background-color: %3;
}
QLineEdit:focus { border-color: #6b7074; }

QProgressBar {
    background: #4a4d50; border: none; border-radius: 4px;
    min-height: 8px; max-height: 8px;
}
QProgressBar::chunk { background: %3; border-radius: 4px; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 12px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 12px; margin: 2px; }
QScrollBar::handle { background: #696969; border-radius: 4px; min-height: 24px; min-width: 24px; }
QScrollBar::handle:hover { background: #878787; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

QToolTip { background: #2b2b2b; color: %5; border: 1px solid #565b5e; }
)"_s.arg(QLatin1StringView(FRAME_COLOR), QLatin1StringView(INNER_FRAME_COLOR), QLatin1StringView(ACCENT_COLOR),
         QLatin1StringView(ACCENT_HOVER_COLOR), QLatin1StringView(TEXT_COLOR), QLatin1StringView(STOP_COLOR),
         QLatin1StringView(STOP_HOVER_COLOR));
}

// Gives every button of the main window that has no size of its own the look's default size,
// 140 by 28, when it is first polished. (A minimum size in the style sheet would override the
// sizes set in code.)
class ButtonDefaults final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish) {
            auto* button = qobject_cast<QPushButton*>(watched);
            if (button != nullptr && button->minimumSize() == QSize(0, 0)
                && button->window()->objectName() == u"main_window"_s)
                button->setMinimumSize(140, 28);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void apply_dark_theme(QApplication& app)
{
    if (QStyle* fusion = QStyleFactory::create(u"Fusion"_s))
        QApplication::setStyle(fusion);
    QApplication::setPalette(dark_palette());

    // The default text size of the look the program keeps: 13 pixels.
    QFont font = QApplication::font();
    font.setFamilies(with_emoji(font.family()));
    font.setPixelSize(13);
    QApplication::setFont(font);

    app.setStyleSheet(style_sheet());
    static ButtonDefaults* defaults = nullptr;
    if (defaults == nullptr) {
        defaults = new ButtonDefaults(&app);
        app.installEventFilter(defaults);
    }
}

void set_frame_depth(QFrame* frame, int depth, bool rounded)
{
    frame->setProperty("tm_depth", depth);
    frame->setProperty("tm_square", !rounded);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setAttribute(Qt::WA_StyledBackground, true);
}

QStringList with_emoji(const QString& family)
{
    // The family that `family` resolves to on this system comes first: an emoji font first in
    // the list would take the digits and blanks too (emoji fonts carry them for keycaps). The
    // platform's emoji font then takes the glyphs the text font lacks.
    const QString resolved = QFontInfo(QFont(family)).family();
    return {resolved.isEmpty() ? family : resolved, emoji_font_family()};
}

QFont sized_font(const QString& family, int pixel_size, bool bold)
{
    QFont font;
    font.setFamilies(with_emoji(family));
    font.setPixelSize(pixel_size);
    font.setBold(bold);
    return font;
}

} // namespace tillmesh
