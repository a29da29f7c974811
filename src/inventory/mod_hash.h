#pragma once

#include <QString>

namespace tillmesh {

// The mod hash of the file at `path`: MD5 over the file's bytes followed by the UTF-8 bytes of
// its base name (the file name after the last "/" or "\", less its last extension; leading dots
// start no extension), as 32 lower-case hex digits. Reads in blocks. Throws Error naming the file
// when it cannot be read.
QString giants_md5(const QString& path);

} // namespace tillmesh
