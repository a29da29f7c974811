#pragma once

// The sidebar's status line: the text wraps inside the sidebar (at blanks, or anywhere in a long
// word such as a path); past three lines it is cut with "…" and the whole text is its tooltip.
// text() stays the whole text.

#include <QLabel>
#include <QStringList>

namespace tillmesh {

struct WrappedText {
    QStringList lines; // as shown, top to bottom
    bool elided = false;
};

// `text` wrapped to `width` pixels in `font`, at most `max_lines` lines; when it needs more, the
// last line shown ends in "…". Line breaks in `text` are kept.
WrappedText wrap_text(const QString& text, const QFont& font, int width, int max_lines);

class StatusLine : public QLabel {
    Q_OBJECT

public:
    static constexpr int MAX_LINES = 3;

    explicit StatusLine(QWidget* parent = nullptr);

    // Shows `text` in `colour` (an X11 colour name or "#rrggbb"; an unknown name keeps the colour).
    void show_status(const QString& text, const QString& colour);

    // The lines as drawn now.
    const WrappedText& shown() const { return wrapped_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rewrap();
    int height_of(int lines) const;

    WrappedText wrapped_;
};

} // namespace tillmesh
