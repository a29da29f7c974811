// POSIX side of free_disk_space: statvfs on the path itself. Selected in CMakeLists.txt;
// free_space_windows.cpp is the Windows side.

#include "core/free_space.h"

#include <QFile>

#include <cerrno>
#include <limits>
#include <sys/statvfs.h>

namespace tillmesh {

std::optional<qint64> system_free_disk_space(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    struct statvfs volume {};
    int result = 0;
    do {
        result = ::statvfs(QFile::encodeName(path).constData(), &volume);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return std::nullopt;
    // Blocks free for unprivileged users (root's reserve is not counted), in fragment units.
    const auto blocks = static_cast<unsigned long long>(volume.f_bavail);
    const auto unit = static_cast<unsigned long long>(volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize);
    constexpr auto most = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    if (unit != 0 && blocks > most / unit)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(blocks * unit);
}

} // namespace tillmesh
