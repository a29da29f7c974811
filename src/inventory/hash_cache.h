#pragma once

#include "core/json.h"
#include "core/seam.h"

#include <QString>

#include <mutex>

namespace tillmesh {

// The hash cache file in the working directory.
inline constexpr const char* HASH_CACHE_FILE = "mod_hash_cache.json";

// HashCache: a JSON object from mod name to HashCacheEntry {"hash", "size", "mtime"} (in this
// order), kept in insertion order.

// The one process-wide lock of the hash cache file. A task that loads the cache holds it until the
// task ends (a refresh from loading to its end, a sync run from loading the cache to its end), so
// tasks never interleave their writes. Recursive, so that a sync run may refresh while holding it.
// The UI thread never takes it.
std::recursive_mutex& hash_cache_mutex();
using HashCacheLock = std::unique_lock<std::recursive_mutex>;

// The cache from HASH_CACHE_FILE; an empty object when the file does not exist. Throws Error when
// it cannot be read or parsed, or is not a JSON object.
Json load_hash_cache();

// Writes the whole cache to HASH_CACHE_FILE. Throws Error on failure.
void save_hash_cache(const Json& cache);

// A HashCacheEntry for the archive at `path` with the given hash.
Json make_hash_cache_entry(const QString& hash, std::int64_t size, double mtime);

// Brings the cache in line with `mods_dir`, writing the file after every archive, and returns it.
// `gui` (when not null) gets "{name}: neu gehasht" for every archive hashed; with
// `status_progress`, "🔄 Hashing Cache... ({i}/{N})" goes to set_status in "orange" for every
// archive. Holds the hash cache lock for its whole run. Throws Error on failure.
Json update_hash_cache(const QString& mods_dir, LogSink* gui = nullptr, bool status_progress = false);

} // namespace tillmesh
