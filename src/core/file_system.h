#pragma once

#include <QString>

class QFileDevice;

namespace tillmesh {

// The system's own text for the error code of the last failed call on this thread (errno on
// POSIX, GetLastError on Windows), e.g. "No space left on device". Read it right after the call
// that failed, before anything else can change the code.
QString last_system_error_text();

// `path` in the form in which two ways of writing one file or folder compare equal: case-folded
// on Windows, whose file names ignore letter case; unchanged on POSIX.
QString path_identity(const QString& path);

// The system's own text for an errno value (POSIX) or a Win32 error code (Windows).
QString system_error_text(int code);

// Hands everything written to the open file `file` to stable storage (fdatasync on POSIX,
// FlushFileBuffers on Windows), after flushing Qt's own buffer. Returns an empty text on success,
// else the system's reason. Call it before a file is put in place of another one, so a power loss
// can never leave a name that points to bytes that never reached the disk.
QString sync_to_disk(QFileDevice& file);

// Puts the file `from` in the place of `to` in one step: an existing `to` is replaced and never
// missing in between; both must be on one volume (nothing is copied). POSIX: rename. Windows:
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH on extended-length paths,
// retried with growing pauses for about ten seconds while another program (a virus scanner, a
// sync client, the game) holds either file. Returns an empty text on success, else the system's
// reason; `from` and `to` are then as they were.
QString move_file_replacing(const QString& from, const QString& to);

} // namespace tillmesh
