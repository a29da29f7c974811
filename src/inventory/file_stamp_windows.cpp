// Windows side of the file stamps: size and 100-ns write time of the file itself, split like
// Python's os.stat splits it (Qt's file times stop at milliseconds). As os.stat does, the file is
// opened (which follows a symbolic link or junction to its target) and asked with
// GetFileInformationByHandle; only when it cannot be opened at all (held exclusively, no right to
// read its attributes) do the folder's own attributes stand in. Wide-character, extended-length
// paths; the system's own error texts. Selected in CMakeLists.txt; file_stamp_posix.cpp is the
// POSIX side.

#include "inventory/mods_folder.h"

#include "core/error.h"
#include "core/file_system.h"
#include "core/windows_path.h"

#include <QDir>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// Seconds from 1601-01-01 (the file time's start) to 1970-01-01.
constexpr std::int64_t SECONDS_1601_TO_1970 = 11644473600LL;
constexpr std::int64_t TICKS_PER_SECOND = 10000000LL; // 100-ns steps

std::wstring native_path(const QString& path)
{
    return extended_length_path(path).toStdWString();
}

QString system_reason(DWORD error)
{
    return system_error_text(static_cast<int>(error));
}

std::int64_t combined(DWORD high, DWORD low)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

[[noreturn]] void refuse(const QString& path, DWORD error)
{
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        throw Error(u"Datei %1 existiert nicht (mehr)"_s.arg(QDir::toNativeSeparators(path)));
    throw Error(
        u"Datei %1 konnte nicht untersucht werden: %2"_s.arg(QDir::toNativeSeparators(path), system_reason(error)));
}

// Size and write time of what `path` names, following links: false with the error when the file
// cannot be opened.
bool stamp_through_handle(const std::wstring& path, std::int64_t& size, FILETIME& written, DWORD& error)
{
    // FILE_READ_ATTRIBUTES is enough and is granted even while another program writes the file;
    // FILE_FLAG_BACKUP_SEMANTICS lets folders be opened too.
    HANDLE handle =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL done = GetFileInformationByHandle(handle, &info);
    error = GetLastError();
    CloseHandle(handle);
    if (!done)
        return false;
    size = combined(info.nFileSizeHigh, info.nFileSizeLow);
    written = info.ftLastWriteTime;
    return true;
}

} // namespace

FileStamp file_stamp(const QString& path)
{
    const std::wstring native = native_path(path);
    std::int64_t size = 0;
    FILETIME written{};
    DWORD error = ERROR_SUCCESS;
    if (!stamp_through_handle(native, size, written, error)) {
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
            refuse(path, error);
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data))
            refuse(path, GetLastError());
        size = combined(data.nFileSizeHigh, data.nFileSizeLow);
        written = data.ftLastWriteTime;
    }
    const std::int64_t ticks = combined(written.dwHighDateTime, written.dwLowDateTime);
    const std::int64_t seconds = ticks / TICKS_PER_SECOND - SECONDS_1601_TO_1970;
    const std::int64_t nanoseconds = (ticks % TICKS_PER_SECOND) * 100;
    // Computed as Python's os.stat computes st_mtime. The product is kept apart from the sum so
    // no compiler fuses them into one rounding step.
    const volatile double fraction = 1e-9 * static_cast<double>(nanoseconds);
    FileStamp stamp;
    stamp.size = size;
    stamp.mtime = static_cast<double>(seconds) + fraction;
    return stamp;
}

void set_file_mtime(const QString& path, std::int64_t seconds, std::int32_t nanoseconds)
{
    // FILE_FLAG_BACKUP_SEMANTICS lets folders be opened too.
    HANDLE handle = CreateFileW(native_path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        throw Error(u"Zeitstempel von %1 konnte nicht gesetzt werden: %2"_s.arg(QDir::toNativeSeparators(path),
                                                                                system_reason(error)));
    }
    const std::uint64_t ticks =
        static_cast<std::uint64_t>((seconds + SECONDS_1601_TO_1970) * TICKS_PER_SECOND + nanoseconds / 100);
    FILETIME time{};
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffULL);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    const BOOL done = SetFileTime(handle, nullptr, nullptr, &time);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!done)
        throw Error(u"Zeitstempel von %1 konnte nicht gesetzt werden: %2"_s.arg(QDir::toNativeSeparators(path),
                                                                                system_reason(error)));
}

} // namespace tillmesh
