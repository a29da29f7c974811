// Windows side of the file-system helpers. Selected in CMakeLists.txt; file_system_posix.cpp is
// the POSIX side.

#include "core/file_system.h"

#include <QFileDevice>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <io.h>

namespace tillmesh {

QString system_error_text(int code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text;
    if (length > 0 && buffer)
        text = QString::fromWCharArray(buffer, static_cast<qsizetype>(length)).trimmed();
    if (buffer)
        LocalFree(buffer);
    if (text.isEmpty())
        text = QStringLiteral("Windows-Fehler %1").arg(code);
    return text;
}

QString last_system_error_text()
{
    return system_error_text(static_cast<int>(GetLastError()));
}

QString sync_to_disk(QFileDevice& file)
{
    if (!file.flush())
        return file.errorString();
    // Qt hands out a C runtime descriptor for its native handle; the handle behind it is the one
    // FlushFileBuffers needs.
    const int descriptor = file.handle();
    const intptr_t native = descriptor < 0 ? -1 : _get_osfhandle(descriptor);
    if (native == -1)
        return system_error_text(ERROR_INVALID_HANDLE);
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(native)))
        return last_system_error_text();
    return QString();
}

} // namespace tillmesh
