#pragma once

// Opening a download's ".part" so that no second writer shares it: another program (or another
// open of this one) that tries to write the same ".part" at the same time is refused instead of
// appending its own copy of the body to it.

#include <QString>

class QFile;

namespace tillmesh {

struct SoleWriterOpen {
    bool opened = false;
    bool held_elsewhere = false; // another writer has the file open
    QString reason;              // the system's reason when not opened and not held elsewhere
};

// Opens `file` (its name set) for reading and appending, unbuffered, creating it when missing.
// Windows: CreateFileW sharing reading only (no FILE_SHARE_WRITE, no FILE_SHARE_DELETE), handed to
// Qt as a C runtime descriptor. POSIX: an exclusive flock on the open file, which another flock of
// the file (another program, another open) cannot get; on a file system without locks the file is
// used unlocked (the mods folder's lock still keeps programs apart).
SoleWriterOpen open_as_sole_writer(QFile& file);

} // namespace tillmesh
