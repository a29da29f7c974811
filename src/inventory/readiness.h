#pragma once

// How ready the mods folder is for a server's mod list, told from the hash cache and the backup's
// hash cache alone: no archive is read or even looked at.

#include "core/server_mod_list.h"

#include <QHash>
#include <QString>

#include <optional>

namespace tillmesh {

// Mod name to mod hash, as the two cache files hold them.
struct LocalHashes {
    QHash<QString, QString> mods;   // the hash cache (HASH_CACHE_FILE)
    QHash<QString, QString> backup; // the backup's hash cache (BACKUP_HASH_CACHE_FILE)
};

// The hashes of both cache files in the working directory (or the files given), read without the
// hash cache lock: every write of them replaces the whole file at once, so a reader always sees a
// complete file, and a feed never waits for a sync run. A missing file holds no hashes; nullopt
// when either file cannot be read or is not a cache (an object of objects), so that no count is
// shown from half the facts.
std::optional<LocalHashes> load_local_hashes();
std::optional<LocalHashes> load_local_hashes(const QString& cache_file, const QString& backup_file);

struct Readiness {
    int missing = 0;   // listed, no archive of that name in the hash cache
    int outdated = 0;  // listed, the hash cache holds another hash for the name
    int in_backup = 0; // missing or outdated, and the backup holds the listed hash
    bool up_to_date() const { return missing == 0 && outdated == 0; }
};

// What a sync against `mods` would find, by the caches alone.
Readiness count_readiness(const ServerModList& mods, const LocalHashes& local);

} // namespace tillmesh
