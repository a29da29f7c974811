/*
 * Locates resource files and sets the window icon from an ICO, then from a PNG that replaces it
 * when readable.
 */
#include "ui/resources.h"

#include "core/diagnostics.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace tillmesh {

QString resource_folder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"assets"_s);
}

QString resource_path(const QString& rel)
{
    const QDir folder(resource_folder());
    // The choice is made for the whole folder: when it exists, a file missing from it is not
    // sought in the working directory.
    if (folder.exists())
        return folder.filePath(rel);
    return QDir::current().absoluteFilePath(rel);
}

QString apply_png_icon(QWidget& window, const QString& path)
{
    QImageReader reader(path, "png");
    const QImage image = reader.read();
    if (image.isNull())
        return u"%1: %2"_s.arg(QDir::toNativeSeparators(path), reader.errorString());
    const QIcon icon(QPixmap::fromImage(image));
    window.setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
    return {};
}

void load_window_icons(QWidget& window)
{
    const QIcon ico(resource_path(u"logo_ls.ico"_s));
    // A QIcon built from a missing file is not null, so its sizes show whether an image was
    // loaded.
    if (!ico.isNull() && !ico.availableSizes().isEmpty())
        window.setWindowIcon(ico);

    const QString error = apply_png_icon(window, resource_path(u"logo_ls.png"_s));
    // A failed PNG is only printed, and an icon set from the ICO stays.
    if (!error.isEmpty()) {
        print_stdout_line(u"PNG Icon Fehler: "_s + error);
    }
}

} // namespace tillmesh
