// POSIX side of the file stamps: stat's st_mtim with nanoseconds (Qt's file times stop at
// milliseconds). Selected in CMakeLists.txt; file_stamp_windows.cpp is the Windows side.

#include "inventory/mods_folder.h"

#include "core/error.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace tillmesh {

FileStamp file_stamp(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT)
            throw Error(u"Datei %1 existiert nicht (mehr)"_s.arg(QDir::toNativeSeparators(path)));
        throw Error(u"Datei %1 konnte nicht untersucht werden: %2"_s.arg(QDir::toNativeSeparators(path),
                                                                         qt_error_string(error)));
    }
    // Computed as Python's os.stat computes st_mtime. The product is kept apart from the sum so
    // no compiler fuses them into one rounding step.
    const volatile double fraction = 1e-9 * static_cast<double>(info.st_mtim.tv_nsec);
    FileStamp stamp;
    stamp.size = static_cast<std::int64_t>(info.st_size);
    stamp.mtime = static_cast<double>(info.st_mtim.tv_sec) + fraction;
    return stamp;
}

void set_file_mtime(const QString& path, std::int64_t seconds, std::int32_t nanoseconds)
{
    const QByteArray native = QFile::encodeName(path);
    struct timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = nanoseconds;
    if (::utimensat(AT_FDCWD, native.constData(), times, 0) != 0) {
        const int error = errno;
        throw Error(u"Zeitstempel von %1 konnte nicht gesetzt werden: %2"_s.arg(QDir::toNativeSeparators(path),
                                                                                qt_error_string(error)));
    }
}

} // namespace tillmesh
