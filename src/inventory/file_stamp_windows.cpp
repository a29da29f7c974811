// Windows side of the file stamps: the 100-ns file time of GetFileAttributesExW, split like
// Python's os.stat splits it (Qt's file times stop at milliseconds). Wide-character paths only.
// Selected in CMakeLists.txt; file_stamp_posix.cpp is the POSIX side.

#include "inventory/mods_folder.h"

#include "core/error.h"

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
    return QDir::toNativeSeparators(path).toStdWString();
}

QString system_reason(DWORD error)
{
    return qt_error_string(static_cast<int>(error));
}

} // namespace

FileStamp file_stamp(const QString& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (!GetFileAttributesExW(native_path(path).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            throw Error(u"Datei %1 existiert nicht (mehr)"_s.arg(QDir::toNativeSeparators(path)));
        throw Error(u"Datei %1 konnte nicht untersucht werden: %2"_s.arg(
            QDir::toNativeSeparators(path), system_reason(error)));
    }
    const std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32)
        | data.ftLastWriteTime.dwLowDateTime);
    const std::int64_t seconds = ticks / TICKS_PER_SECOND - SECONDS_1601_TO_1970;
    const std::int64_t nanoseconds = (ticks % TICKS_PER_SECOND) * 100;
    // Computed as Python's os.stat computes st_mtime. The product is kept apart from the sum so
    // no compiler fuses them into one rounding step.
    const volatile double fraction = 1e-9 * static_cast<double>(nanoseconds);
    FileStamp stamp;
    stamp.size = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    stamp.mtime = static_cast<double>(seconds) + fraction;
    return stamp;
}

void set_file_mtime(const QString& path, std::int64_t seconds, std::int32_t nanoseconds)
{
    // FILE_FLAG_BACKUP_SEMANTICS lets folders be opened too.
    HANDLE handle = CreateFileW(native_path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        throw Error(u"Zeitstempel von %1 konnte nicht gesetzt werden: %2"_s.arg(
            QDir::toNativeSeparators(path), system_reason(error)));
    }
    const std::uint64_t ticks = static_cast<std::uint64_t>(
        (seconds + SECONDS_1601_TO_1970) * TICKS_PER_SECOND + nanoseconds / 100);
    FILETIME time {};
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffULL);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    const BOOL done = SetFileTime(handle, nullptr, nullptr, &time);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!done)
        throw Error(u"Zeitstempel von %1 konnte nicht gesetzt werden: %2"_s.arg(
            QDir::toNativeSeparators(path), system_reason(error)));
}

} // namespace tillmesh
