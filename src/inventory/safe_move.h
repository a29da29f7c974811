#pragma once

#include "core/error.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace tillmesh {

// Moves the file or folder `from` to the free name `to` so that no byte is ever lost:
// - on one volume it is a plain rename;
// - across volumes a file is copied to "<to>.part" (every read and write checked, the copy flushed
//   to disk, its modification time set to the source's), the copy is put in place and only then
//   is the source removed. A failure or a kill at any moment leaves the source whole; a failure
//   removes the ".part" file, a kill may leave it behind. Before copying, the free space of the
//   target's volume is checked against the source's size. A folder is never copied across
//   volumes: that move fails.
// With `stop` given, a copy across volumes looks at it before every block and while the replace
// waits for another program: once it is raised the copy is removed, the source stays, and
// StopRequested is thrown (a rename is one step and never stopped).
// Throws Error naming both paths and the reason; `from` is then unchanged. When the source cannot
// be removed after a complete copy, the copy stays in place and the Error says so.
void move_safely(const QString& from, const QString& to, const std::atomic<bool>* stop = nullptr);

// The target's volume has too little free space for a copy across volumes.
class MoveSpaceError : public Error {
public:
    using Error::Error;
};

// The name a cross-volume copy is written under before it is put in place (part_path_for).
QString part_name(const QString& to);

// Removes the file, link or whole folder at `path`. Returns an empty text on success, else the
// reason.
QString remove_entry(const QString& path);

// Test seams. `fault`, when set, is asked before every move_safely and every remove_entry (then
// with an empty `to`): a non-empty answer makes that step fail with this reason before anything is
// touched. `observer`, when set, hears the steps of
// a cross-volume copy on the moving thread: CopiedBytes after every block written (with the bytes
// written so far), then Flushed, then PutInPlace (before the source is removed). Install both
// before the moves begin; an empty function removes them.
enum class MoveStep { CopiedBytes, Flushed, PutInPlace };
using MoveFault = std::function<QString(const QString& from, const QString& to)>;
using MoveObserver = std::function<void(MoveStep step, std::int64_t bytes)>;
void install_move_fault(MoveFault fault);
void install_move_observer(MoveObserver observer);

} // namespace tillmesh
