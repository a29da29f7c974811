#pragma once

// Small look helpers shared by the settings page and the server list page.

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QMargins>
#include <QString>

class QBoxLayout;
class QLabel;

namespace tillmesh {

// A frame that paints itself as a rounded panel a little lighter than the window, like the
// window's other panels. `level` 1 is a panel on the page, 2 a panel inside a panel.
class RoundedPanel : public QFrame {
public:
    explicit RoundedPanel(int level, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

// The fill colour of a panel of `level` on the current application palette.
QColor panel_colour(int level);

// A page heading: Arial 24 bold, centred.
QLabel* make_heading(const QString& text, QWidget* parent);

// Arial at `pixel_size`, bold.
QFont bold_arial(int pixel_size);

// Adds `widget` to `layout` with space around it (left, top, right, bottom), as the pages lay out
// their rows.
void add_spaced(QBoxLayout* layout, QWidget* widget, const QMargins& space, Qt::Alignment alignment = {});

// Puts `page` into `frame`, giving the frame a layout without margins when it has none.
void install_page(QWidget* frame, QWidget* page);

} // namespace tillmesh
