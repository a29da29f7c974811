#include "ui/ui_platform.h"

#include "core/error.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

[[noreturn]] void refuse(const QString& path, const QString& reason)
{
    throw Error(u"%1 konnte nicht gestartet werden: %2"_s.arg(QDir::toNativeSeparators(path), reason));
}

void open_with_desktop(const QString& path)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        refuse(path, u"Das System kennt kein Programm zum Öffnen dieser Datei."_s);
}

} // namespace

void open_with_default_action(const QString& path)
{
#ifdef _WIN32
    // The shell's default action (ShellExecute): runs an .exe, opens any other file with its
    // program; the child inherits the working directory.
    open_with_desktop(path);
#else
    const QFileInfo file(path);
    if (!file.isFile() || !file.isExecutable()) {
        open_with_desktop(path);
        return;
    }
    QProcess process;
    process.setProgram(path);
    process.setArguments({});
    process.setWorkingDirectory(QDir::currentPath());
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        refuse(path, process.errorString());
#endif
}

} // namespace tillmesh
