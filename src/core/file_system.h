#pragma once

#include <QString>

class QFileDevice;

namespace tillmesh {

// The system's own text for the error code of the last failed call on this thread (errno on
// POSIX, GetLastError on Windows), e.g. "No space left on device". Read it right after the call
// that failed, before anything else can change the code.
QString last_system_error_text();

// The system's own text for an errno value (POSIX) or a Win32 error code (Windows).
QString system_error_text(int code);

// Hands everything written to the open file `file` to stable storage (fdatasync on POSIX,
// FlushFileBuffers on Windows), after flushing Qt's own buffer. Returns an empty text on success,
// else the system's reason. Call it before a file is put in place of another one, so a power loss
// can never leave a name that points to bytes that never reached the disk.
QString sync_to_disk(QFileDevice& file);

} // namespace tillmesh
