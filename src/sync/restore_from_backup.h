#pragma once

#include "core/json.h"
#include "core/seam.h"
#include "core/server_mod_list.h"

#include <QString>
#include <QStringList>

#include <atomic>

#include <cstddef>
#include <vector>

namespace tillmesh {

// Brings queued mods back from "_backup" instead of downloading them. For each name of `queue`
// (missing first, then outdated, as the sync run sorted them) whose "_backup/<name>.zip" is a file
// with the server's mod hash (hashed on demand, kept in the backup cache, backup_cache.h):
// - a missing archive is moved back into the mods folder;
// - an outdated one changes places with it: the outdated archive goes into the backup, so that
//   switching back to its server later restores it as well.
// Both moves are safe across volumes (move_safely). For each restored mod its entry in `cache`
// (the hash cache of the run) gets the hash, size and time of the restored archive, the cache
// file is written, "{name}: aus Backup wiederhergestellt" is logged and `total_bar` is set to
// the number restored so far over the queue's length. First clears what interrupted moves left
// in the backup folder (clean_backup_leftovers).
// With `stop` given, it is looked at before every restore, while a backup archive is hashed and
// inside every copy across volumes: once it is raised a move in progress is undone, nothing further
// is restored and it returns as below, the rest left in `queue` (the caller looks at the flag).
// With `failed` given, a restore that does not fit on the mods folder's volume (MoveSpaceError)
// fails that mod only: "FEHLER: {reason}" is logged, both archives stay where they were, its name
// is appended to `failed` and it counts on the bar like a restore.
// The restored names are moved to the front of `queue`, then the failed ones (each part keeps its
// order), and their number is returned: the run downloads the rest. Throws Error when a move, a
// hash or a cache write fails; restores before it stay done and recorded, a failing one leaves
// both archives where they were.
std::size_t restore_from_backup(const QString& mods_dir, const ServerModList& server_mods, std::vector<QString>& queue,
                                Json& cache, LogSink& gui, ProgressBar& total_bar,
                                const std::atomic<bool>* stop = nullptr, QStringList* failed = nullptr);

} // namespace tillmesh
