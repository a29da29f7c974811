#pragma once

#include <QString>

class QWidget;

namespace tillmesh {

// The program's resource folder: "assets" beside the executable.
QString resource_folder();

// The full path of the resource `rel`: inside the resource folder when the program has one, else
// `rel` resolved against the working directory.
QString resource_path(const QString& rel);

// Gives `window` the icon from "logo_ls.ico" (a failure is ignored without a message), then
// makes the image "logo_ls.png" the icon of `window` and of every later top-level window. When
// the PNG cannot be loaded, prints "PNG Icon Fehler: <error>" to standard output and goes on.
void load_window_icons(QWidget& window);

// The PNG part of load_window_icons: the error text when the image at `path` cannot be loaded,
// empty when it was set.
QString apply_png_icon(QWidget& window, const QString& path);

} // namespace tillmesh
