#pragma once

#include "core/seam.h"

#include <QString>

namespace tillmesh {

// The names a move through the backup folder leaves behind only when it is interrupted (a kill, a
// power loss, a failing delete), all beside the archive in the backup folder:
// - "<archive>.part": a copy across volumes that was not yet put in place (safe_move.h);
// - "<archive>.tillmesh-alt-<n>": an older copy parked while a newer one moves in;
// - "<archive>.tillmesh-swap": the backup's copy set aside while a restore swaps it with the
//   outdated archive of the mods folder.

// A free name "<path>.tillmesh-alt-<n>" to park an older copy under.
QString parking_name(const QString& path);

// "<path>.tillmesh-swap".
QString swap_name(const QString& path);

// Clears what interrupted moves left in "_backup" of `mods_dir` (nothing when that folder does not
// exist), so that no copy is lost and none stays orphaned:
// - a "<archive>.part" file is removed (its source was never removed);
// - parked copies of an archive are removed when the archive is in place, otherwise the newest
//   (highest number) is put back under the archive's name and the others are removed;
// - a swap copy goes back under the archive's name when that is free; when the outdated archive
//   already moved in and the mods folder lacks the archive, the swap is undone (the outdated
//   archive goes back to the mods folder, the swap copy back into the backup), which leaves both
//   folders and their caches as they were before the swap. When a copy across volumes of the swap
//   was put in place but its source not yet removed (the backup's archive has the bytes of the
//   mods folder's, or the mods folder's those of the swap copy), the copy is removed first and the
//   swap undone. A swap copy beside two other versions is the player's and stays.
// A step that fails logs "Backup aufräumen: {reason}" to `gui` and the rest goes on.
void clean_backup_leftovers(const QString& mods_dir, LogSink& gui);

} // namespace tillmesh
