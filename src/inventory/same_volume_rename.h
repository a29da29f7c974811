#pragma once

#include <QString>

namespace tillmesh {

// What a rename that never copies achieved.
enum class RenameOutcome {
    Done,        // the entry now stands at the new name
    OtherVolume, // the new name is on another volume: nothing was changed
    Failed,      // any other failure: nothing was changed
};

struct RenameResult {
    RenameOutcome outcome = RenameOutcome::Failed;
    QString reason; // the system's text when not Done
};

// Renames the file or folder `from` to `to` within one volume, replacing a file at `to` (never a
// folder). Unlike QFile::rename and MoveFileEx with MOVEFILE_COPY_ALLOWED it never falls back to
// copying, so a move across volumes is left to the caller's own safe copy.
// (Platform code: same_volume_rename_posix.cpp / same_volume_rename_windows.cpp.)
RenameResult rename_on_same_volume(const QString& from, const QString& to);

} // namespace tillmesh
