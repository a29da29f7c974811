#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <atomic>

namespace tillmesh {

// The hashes of archives in the backup folder, in the working directory beside HASH_CACHE_FILE.
// Same format as the hash cache (mod name to {"hash", "size", "mtime"}, insertion order, written
// with save_json, so every write is an atomic replacement) and the same rule: an entry is trusted
// while the archive's size and modification time match it (needs_hashing). Archives are hashed on
// demand, when a sync run asks whether one can stand in for a download, so an archive that does
// not match is read once, not at every sync. Written only by a sync run, under the hash cache lock.
inline constexpr const char* BACKUP_HASH_CACHE_FILE = "mod_hash_cache_backup.json";

// The backup cache from BACKUP_HASH_CACHE_FILE; an empty object when the file does not exist.
// Throws Error when it cannot be read or parsed, or is not a JSON object.
Json load_backup_hash_cache();

// Writes the whole backup cache to BACKUP_HASH_CACHE_FILE. Throws Error on failure; the previous
// file then stays as it was.
void save_backup_hash_cache(const Json& cache);

// The mod hash of the archive at `path` for the mod `mod_name`: the entry of `cache` while it
// matches the archive's size and time, else giants_md5, stored in `cache` as a new entry (then
// `changed` is set). Throws Error when the archive cannot be examined or read, and StopRequested
// when `stop` (when given) is raised while it is hashed.
QString backup_archive_hash(Json& cache, const QString& mod_name, const QString& path, bool& changed,
                            const std::atomic<bool>* stop = nullptr);

// After `files` (archive file names) moved from the mods folder into `backup_dir`: each one whose
// hash cache entry (HASH_CACHE_FILE) still describes it by size and time takes that hash into the
// backup cache, so switching back restores it without reading it; the others lose any backup
// entry (an older copy's). Writes the backup cache when anything changed. Throws Error when a
// cache cannot be read or written.
void carry_hashes_into_backup(const QString& backup_dir, const QStringList& files);

// Drops the entries of `cache` whose archive "<name>.zip" is no longer a file in `backup_dir`.
// Returns whether anything was dropped.
bool drop_vanished_backup_entries(Json& cache, const QString& backup_dir);

} // namespace tillmesh
