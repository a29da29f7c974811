#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QString>

#include <atomic>

namespace tillmesh {

// Replaces the file at `path` with `data` without ever leaving a half-written file: the bytes go
// to a temporary file beside the target, which then replaces it. Throws Error on any failure, in
// which case the previous file is left as it was.
void write_file_atomically(const QString& path, const QByteArray& data);

// Moves the file `from` over `to` in one step (the old `to`, if any, is replaced; it is never
// missing in between; both on one volume). On Windows it waits up to about ten seconds while
// another program holds either file (move_file_replacing), looking at `stop` (when given) during
// the waits. Throws FileInUseError when another program still holds a file after the waits,
// StopRequested when `stop` was raised meanwhile, and Error naming both files and the system's
// reason otherwise; `from` and `to` are then unchanged, so a caller keeps its finished `from` (a
// downloaded ".part").
void replace_file(const QString& from, const QString& to, const std::atomic<bool>* stop = nullptr);

// The replace was refused because another program (the game, a scanner) holds a file.
class FileInUseError : public Error {
public:
    using Error::Error;
};

} // namespace tillmesh
