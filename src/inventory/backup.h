#pragma once

#include "core/seam.h"
#include "core/server_mod_list.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

namespace tillmesh {

// Mod names never offered for backup: only the empty name (the archive named ".zip").
extern const QSet<QString> PROTECTED_MODS;

// The archive file names (with ".zip") of `mods_dir`, in listing order, that are not protected and
// whose mod names `server_mods` does not hold (exact comparison). Logs "{name}: geschützt" to
// `gui` for a protected archive. Throws Error when the folder cannot be listed.
QStringList find_unused(const QString& mods_dir, const ServerModList& server_mods, LogSink& gui);

// Moves `files` from `mods_dir` into its "_backup" folder (created with parents), replacing older
// copies there, logging "{file}: → Backup" after each move. First clears what interrupted moves
// left in the backup folder (clean_backup_leftovers). A folder standing at "_backup/{file}" is
// never replaced: that file stays and "{file}: nicht ins Backup verschoben, dort liegt ein Ordner
// gleichen Namens" is logged. Moves are safe across volumes (move_safely); an older copy is parked
// until the new one is in place and put back when the move fails. When the parked copy cannot be
// deleted afterwards, "{file}: Warnung: ..." follows the move's line and the rest goes on.
// Afterwards the moved archives' hashes are carried into the backup cache (carry_hashes_into_backup)
// where the hash cache still describes them; a cache failure there only skips that saving.
// With `stop` given, it is looked at before every move and inside every copy across volumes: once
// it is raised the move in progress is undone (the archive stays in the mods folder, an older copy
// in the backup), no further archive is moved and the number moved before is returned (the caller
// looks at the flag itself).
// Returns the number of archives moved. Throws Error on the first failing move; earlier moves stay
// done.
qsizetype backup_unused(const QString& mods_dir, const QStringList& files, LogSink& gui,
                        const std::atomic<bool>* stop = nullptr);

} // namespace tillmesh
