#pragma once

#include <QColor>
#include <QString>

namespace tillmesh {

// The colour a status or message text names: an X11 colour name ("lightgreen", "light green",
// "Gray"; letter case and blanks do not count) or "#rrggbb". X11's names are Qt's (SVG's) except
// for a few that X11 draws lighter or brighter ("gray" is #BEBEBE there, not #808080); those are
// resolved as X11 does. An unknown name gives an invalid colour.
QColor x11_color(const QString& name);

} // namespace tillmesh
