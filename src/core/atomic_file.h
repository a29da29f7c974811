#pragma once

#include <QByteArray>
#include <QString>

namespace tillmesh {

// Replaces the file at `path` with `data` without ever leaving a half-written file: the bytes go
// to a temporary file beside the target, which then replaces it. Throws Error on any failure, in
// which case the previous file is left as it was.
void write_file_atomically(const QString& path, const QByteArray& data);

// Moves the file `from` over `to` in one step (the old `to`, if any, is replaced; it is never
// missing in between; both on one volume). On Windows it waits up to about ten seconds while
// another program holds either file (move_file_replacing). Throws Error naming both files and the
// system's reason when it does not succeed; `from` and `to` are then unchanged, so a caller keeps
// its finished `from` (a downloaded ".part").
void replace_file(const QString& from, const QString& to);

} // namespace tillmesh
