#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tillmesh::mod_server {

// The uncompressed content of the entry `name` (compared without regard to letter case) in the
// zip archive at `path`, or nullopt when the archive cannot be read, is no zip archive, has no
// such entry, or the entry is encrypted, uses a method other than stored or deflate, is larger
// than `max_size` bytes (or more than twice that packed), or fails its CRC check. Reads only the
// end of the file, the central directory and that one entry. Zip64 archives are not read.
std::optional<QByteArray> read_zip_entry(const QString& path, const QString& name, qint64 max_size = 4 * 1024 * 1024);

} // namespace tillmesh::mod_server
