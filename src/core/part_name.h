#pragma once

#include <QString>

namespace tillmesh {

// The longest file name the file systems we meet store: 255 bytes (ext4 and most others) or 255
// UTF-16 units (NTFS). Counted in UTF-8 bytes, which are never fewer than the UTF-16 units.
inline constexpr qsizetype MAX_FILE_NAME_BYTES = 255;

// The name a file is written under before it takes the place of `path`: "<path>.part", or, when
// that file name would be too long to store, "tillmesh-<32 hex digits>.zip.part" beside it (the MD5
// of the file name), which is as much one per file as the long name, so a resume finds it again.
// Both end in ".zip.part" for an archive, so the clean-ups that look for that ending see both.
QString part_path_for(const QString& path);

} // namespace tillmesh
