// POSIX side of start_write_back: sync_file_range where the system has it (Linux), else nothing.

#include "server/write_back.h"

#include <QFileDevice>

#include <fcntl.h>

namespace tillmesh {

// Passes a file range to the kernel's write-back, first to start it and later to wait for it.
// Results are ignored, since commit() still syncs the whole file, and without the system call both
// functions do nothing.
void start_write_back(QFileDevice& file, qint64 offset, qint64 length)
{
#if defined(SYNC_FILE_RANGE_WRITE)
    const int descriptor = file.handle();
    if (descriptor >= 0)
        (void)::sync_file_range(descriptor, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
    (void)offset;
    (void)length;
#endif
}

// Waits for writes under way, writes pages changed since, then waits for those too.
void finish_write_back(QFileDevice& file, qint64 offset, qint64 length)
{
#if defined(SYNC_FILE_RANGE_WRITE)
    const int descriptor = file.handle();
    if (descriptor >= 0)
        (void)::sync_file_range(descriptor, offset, length,
                                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
#else
    (void)file;
    (void)offset;
    (void)length;
#endif
}

} // namespace tillmesh
