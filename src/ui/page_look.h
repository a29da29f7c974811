#pragma once

// Small look helpers shared by the settings page and the server list page, on top of the window's
// theme (ui/theme.h).

#include <QFont>
#include <QMargins>
#include <QString>

class QBoxLayout;
class QFrame;
class QLabel;
class QWidget;

namespace tillmesh {

// The pages sit in frames of depth 2; a panel on a page is depth 3, and a card in a panel takes the
// shade of depth 2 again, as the shades alternate with the nesting.
inline constexpr int PANEL_DEPTH = 3;
inline constexpr int CARD_DEPTH = 2;

// A rounded frame in the shade of `depth`.
QFrame* make_panel(QWidget* parent, int depth);

// Arial at `pixel_size`, bold, with the emoji fallback of the window.
QFont bold_arial(int pixel_size);

// A page heading: Arial 24 bold, centred.
QLabel* make_heading(const QString& text, QWidget* parent);

// Adds `widget` to `layout` with space around it (left, top, right, bottom), as the pages lay out
// their rows.
void add_spaced(QBoxLayout* layout, QWidget* widget, const QMargins& space, Qt::Alignment alignment = {});

// Puts `page` into `frame`, giving the frame a layout without margins when it has none.
void install_page(QWidget* frame, QWidget* page);

} // namespace tillmesh
