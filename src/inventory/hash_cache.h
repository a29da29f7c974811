#pragma once

#include "core/json.h"
#include "core/seam.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tillmesh {

// The hash cache file in the working directory.
inline constexpr const char* HASH_CACHE_FILE = "mod_hash_cache.json";

// HashCache: a JSON object from mod name to HashCacheEntry {"hash", "size", "mtime"} (in this
// order), kept in insertion order: a replaced entry keeps its place, a new one is appended.

// The one process-wide lock of the hash cache file. Its rules:
// - A task that loads the cache in order to write it back holds the lock from before that load
//   until the task ends, so no other task writes in between and no entry is lost:
//   update_hash_cache takes it itself for its whole run; a sync run takes it (HashCacheLock)
//   before loading the cache and keeps it to its end, downloads and question included.
// - It is recursive: a task holding it may call update_hash_cache, load_hash_cache and
//   save_hash_cache, which take it again.
// - load_hash_cache and save_hash_cache also take it for their own duration, so even a lone
//   read or write waits for a running task instead of landing in its middle.
// - Only worker threads take it, never the UI thread (a task may hold it for minutes), and a
//   holder never waits for another thread that needs it.
// - It can be waited for with a time limit, so a sync run that waits for a refresh still sees a
//   Stop (try_lock_for).
// So a sync started during the start-up check's refresh waits for it and then reads fresh hashes.
std::recursive_timed_mutex& hash_cache_mutex();
using HashCacheLock = std::unique_lock<std::recursive_timed_mutex>;

// The cache from HASH_CACHE_FILE; an empty object when the file does not exist. Throws Error when
// it cannot be read or parsed, or is not a JSON object.
Json load_hash_cache();
// The same for another cache file with the same rules (the one lock covers every cache file).
Json load_hash_cache(const QString& cache_file);

// Writes the whole cache to HASH_CACHE_FILE (atomic replacement through save_json; nothing is
// written when the file already holds these bytes). Throws Error on failure; the previous file
// then stays as it was.
void save_hash_cache(const Json& cache);
void save_hash_cache(const Json& cache, const QString& cache_file);

// A HashCacheEntry {"hash", "size", "mtime"}.
Json make_hash_cache_entry(const QString& hash, std::int64_t size, double mtime);

// Whether the archive with `size` and `mtime` must be hashed again, given its cache `entry`
// (nullptr or JSON null: no entry). True when "size" or "mtime" is missing or differs; numbers
// compare exactly by value, whatever their JSON kind (1 equals 1.0); other kinds differ. The
// entry's "hash" is trusted. `entry` must be null or an object.
bool needs_hashing(const Json* entry, std::int64_t size, double mtime);

// While a refresh runs, the cache file is written at most this often (and at its end), so that a
// kill loses at most this much hashing and a first refresh of many archives does not rewrite a
// growing file after every one of them.
inline constexpr std::chrono::milliseconds CACHE_SAVE_INTERVAL{500};

// How a refresh runs, for callers other than the usual three.
struct HashRefreshOptions {
    QString cache_file = QString::fromLatin1(HASH_CACHE_FILE);
    int hash_threads = 0; // 0: hash_threads_for(mods_dir); otherwise this many threads
    // When set, the refresh looks at it before every archive and between the blocks of every
    // archive it hashes, and throws StopRequested once it is raised; the file then holds the
    // state after the last committed archive.
    const std::atomic<bool>* stop = nullptr;
    // The clock CACHE_SAVE_INTERVAL is measured by (tests give one of their own); empty: the
    // steady clock. Called on the refreshing thread only.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // Tests only: runs on a pool thread right after it hashed the archive `path` ahead of its turn
    // (it may change the archive then, as another program could).
    std::function<void(const QString& path)> after_ahead_hash;
};

// Brings the cache in line with `mods_dir`, writes it and returns it. Archives are committed one
// by one in listing order; for each: it is examined at its turn and hashed when needs_hashing says
// so, logging "{name}: neu gehasht" to `gui` (when not null); with `status_progress`,
// "🔄 Hashing Cache... ({i}/{N})" goes to set_status in "orange"; names of archives no longer
// listed are dropped. The file is written after an archive once CACHE_SAVE_INTERVAL has passed
// since the refresh began or the file was last written, and after the last archive, each time
// holding the state after the archive just committed (atomic replacement with exactly
// save_json's bytes, assembled from the entries' kept texts), unless it already holds these
// bytes. With no archives nothing is written and the cache is returned as loaded.
// Archives that need hashing are read ahead of their turn by a small pool of threads
// (hash_pool.h), a few archives ahead at most; what the pool found is used only when the archive
// shows the same size and time at its turn, so every result is as if hashed one by one.
// Holds the hash cache lock for its whole run. Throws Error on failure (a missing mods folder, an
// unreadable or vanished archive, a folder named like an archive, a cache or entry that is not an
// object, a failing write) at the first failing archive in listing order; the file is then written
// with the state after the last committed archive.
Json update_hash_cache(const QString& mods_dir, LogSink* gui = nullptr, bool status_progress = false);
Json update_hash_cache(const QString& mods_dir, LogSink* gui, bool status_progress, const HashRefreshOptions& options);

} // namespace tillmesh
