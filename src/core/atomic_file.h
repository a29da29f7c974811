#pragma once

#include <QByteArray>
#include <QString>

namespace tillmesh {

// Replaces the file at `path` with `data` without ever leaving a half-written file: the bytes go
// to a temporary file beside the target, which then replaces it. Throws Error on any failure, in
// which case the previous file is left as it was.
void write_file_atomically(const QString& path, const QByteArray& data);

} // namespace tillmesh
