// Windows side of open_as_sole_writer. Selected in CMakeLists.txt; sole_writer_posix.cpp is the
// POSIX side.

#include "server/sole_writer.h"

#include "core/file_system.h"
#include "core/windows_path.h"

#include <QFile>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <string>

namespace tillmesh {

SoleWriterOpen open_as_sole_writer(QFile& file)
{
    const std::wstring path = extended_length_path(file.fileName()).toStdWString();
    // Qt's own open shares writing; this one lets others only read, so a second writer (another
    // program, another open) gets ERROR_SHARING_VIOLATION.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            return {false, true, {}};
        return {false, false, system_error_text(static_cast<int>(error))};
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(handle);
        return {false, false, system_error_text(ERROR_INVALID_HANDLE)};
    }
    if (!file.open(descriptor, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        const QString reason = file.errorString();
        _close(descriptor); // closes the handle too
        return {false, false, reason};
    }
    return {true, false, {}};
}

} // namespace tillmesh
