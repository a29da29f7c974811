// Windows side of free_disk_space: GetDiskFreeSpaceExW on the folder itself, which follows
// junctions and mounted folders to the volume they lead to. Selected in CMakeLists.txt;
// free_space_posix.cpp is the POSIX side.

#include "core/free_space.h"

#include "core/windows_path.h"

#include <QDir>
#include <QFileInfo>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <limits>
#include <string>

namespace tillmesh {

std::optional<qint64> system_free_disk_space(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    // The call wants a folder; for a file its folder holds the same volume.
    const QFileInfo info(path);
    QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    folder = extended_length_path(QDir::toNativeSeparators(folder));
    if (!folder.endsWith(u'\\'))
        folder += u'\\'; // a share's root needs the final backslash; a folder takes it too
    const std::wstring name = folder.toStdWString();
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(name.c_str(), &available, nullptr, nullptr))
        return std::nullopt;
    constexpr auto most = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    return static_cast<qint64>(available.QuadPart > most ? most : available.QuadPart);
}

} // namespace tillmesh
