#include "ui/ui_platform.h"

#include "core/error.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "core/file_system.h"
#endif

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

[[noreturn]] void refuse(const QString& path, const QString& reason)
{
    throw Error(u"%1 konnte nicht gestartet werden: %2"_s.arg(QDir::toNativeSeparators(path), reason));
}

#ifdef Q_OS_WIN

// The shell's own reason; the common ones in the program's words.
QString shell_failure_text(DWORD error)
{
    switch (error) {
    case ERROR_CANCELLED:
        return u"Die Rückfrage nach Administratorrechten wurde abgebrochen."_s;
    case ERROR_NO_ASSOCIATION:
        return u"Das System kennt kein Programm zum Öffnen dieser Datei."_s;
    default:
        return system_error_text(static_cast<int>(error));
    }
}

// The native window of `owner`'s top-level window, or none: only Qt's Windows platform gives a
// window handle (the offscreen platform's ids are no windows), and only a shown window has one.
HWND owner_window(QWidget* owner)
{
    if (owner == nullptr || QGuiApplication::platformName() != u"windows"_s)
        return nullptr;
    QWidget* top = owner->window();
    if (!top->isVisible() || top->windowHandle() == nullptr)
        return nullptr;
    return reinterpret_cast<HWND>(top->windowHandle()->winId());
}

#else

void open_with_desktop(const QString& path)
{
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        refuse(path, u"Das System kennt kein Programm zum Öffnen dieser Datei."_s);
}

#endif

} // namespace

void open_with_default_action(const QString& path, QWidget* owner)
{
#ifdef Q_OS_WIN
    // The shell's default action: runs an .exe (with its elevation prompt when it asks for one),
    // opens any other file with its program. No working directory of its own, so the child
    // inherits the tool's. The shell shows no box of its own; its error comes back to the caller.
    // The owner window keeps the elevation prompt in front of the tool.
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    SHELLEXECUTEINFOW info{};
    info.cbSize = static_cast<DWORD>(sizeof(info));
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.hwnd = owner_window(owner);
    info.lpVerb = nullptr;
    info.lpFile = file.c_str();
    info.lpParameters = nullptr;
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        refuse(path, shell_failure_text(GetLastError()));
#else
    Q_UNUSED(owner);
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

void allow_to_come_to_front(qint64 pid)
{
#ifdef Q_OS_WIN
    // Only the foreground process (this second start, which the user has just begun) may let
    // another one take the foreground; without it the running window would only flash.
    AllowSetForegroundWindow(static_cast<DWORD>(pid));
#else
    Q_UNUSED(pid);
#endif
}

void flush_standard_streams()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

void end_process_now(int code)
{
    flush_standard_streams();
#ifdef Q_OS_WIN
    // Does not return for the calling process; _Exit below only keeps the promise of [[noreturn]].
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
#endif
    std::_Exit(code);
}

QString emoji_font_family()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Segoe UI Emoji");
#else
    return QStringLiteral("Noto Color Emoji");
#endif
}

} // namespace tillmesh
