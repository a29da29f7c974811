#pragma once

// Asking the system to start writing a file's new bytes to the disk while the download goes on,
// so that the flush to stable storage before the archive is replaced has little left to wait for.
// One platform file each side (write_back_posix.cpp, write_back_windows.cpp), chosen in CMake.

#include <QtGlobal>

class QFileDevice;

namespace tillmesh {

// Starts the write-back of `length` bytes from `offset` of the open `file` without waiting for it.
// A hint only: it changes no content and reports nothing.
void start_write_back(QFileDevice& file, qint64 offset, qint64 length);
// Waits until the write-back of that range (started earlier) has reached the disk, so that the
// bytes not yet on disk stay few.
void finish_write_back(QFileDevice& file, qint64 offset, qint64 length);

} // namespace tillmesh
