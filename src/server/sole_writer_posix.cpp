// POSIX side of open_as_sole_writer. Selected in CMakeLists.txt; sole_writer_windows.cpp is the
// Windows side.

#include "server/sole_writer.h"

#include "core/file_system.h"

#include <QFile>

#include <cerrno>

#include <sys/file.h>

namespace tillmesh {

SoleWriterOpen open_as_sole_writer(QFile& file)
{
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return {false, false, last_system_error_text()};
    if (::flock(file.handle(), LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) {
        file.close();
        return {false, true, {}};
    }
    // Any other failure of flock is a file system without locks: used as it is.
    return {true, false, {}};
}

} // namespace tillmesh
