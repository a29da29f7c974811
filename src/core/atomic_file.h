#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

namespace tillmesh {

// Replaces the file at `path` with `data` without ever leaving a half-written file: the bytes go
// to a temporary file beside the target, which then replaces it. Throws Error on any failure, in
// which case the previous file is left as it was.
void write_file_atomically(const QString& path, const QByteArray& data);

// Removes what interrupted writes of `path` left beside it: the temporary files of
// write_file_atomically, which QSaveFile names "<file name>.XXXXXX" (six letters and digits). A
// process ended in the middle of a write (on Windows the program ends itself with
// TerminateProcess while a worker may be writing) leaves one behind. A temporary file that a
// write still has open is kept: on Windows QSaveFile holds it unshared, so the system refuses the
// removal; elsewhere its temporary file has no name until the commit (Linux) or, where it has
// one, a removal only makes that write fail and go once more. Folders and links are never
// touched. Returns the names removed. (Meant for the start, before the program writes anything.)
QStringList remove_interrupted_writes(const QString& path);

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
