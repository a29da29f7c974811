#include "inventory/hash_cache.h"

#include "core/atomic_file.h"
#include "core/error.h"
#include "core/json_file.h"
#include "core/stop_event.h"
#include "inventory/hash_cache_document.h"
#include "inventory/hash_pool.h"
#include "inventory/mod_hash.h"
#include "inventory/mods_folder.h"
#include "inventory/storage_kind.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

QString default_cache_file()
{
    return QString::fromLatin1(HASH_CACHE_FILE);
}

// The cache file as a user finds it, for messages.
QString shown_path(const QString& cache_file)
{
    return QDir::toNativeSeparators(QFileInfo(cache_file).absoluteFilePath());
}

QString json_kind(const Json& value)
{
    return QString::fromLatin1(value.type_name());
}

// Exact comparison of an integer with a double: equal only when the double is that integer.
constexpr double TWO_POW_63 = 9223372036854775808.0;
constexpr double TWO_POW_64 = 18446744073709551616.0;

bool equals_signed(std::int64_t integer, double number)
{
    if (!(number >= -TWO_POW_63 && number < TWO_POW_63))
        return false; // out of range, or NaN
    const auto truncated = static_cast<std::int64_t>(number);
    return static_cast<double>(truncated) == number && truncated == integer;
}

bool equals_unsigned(std::uint64_t integer, double number)
{
    if (!(number >= 0.0 && number < TWO_POW_64))
        return false;
    const auto truncated = static_cast<std::uint64_t>(number);
    return static_cast<double>(truncated) == number && truncated == integer;
}

bool same_size(const Json& stored, std::int64_t size)
{
    if (stored.is_number_unsigned())
        return size >= 0 && stored.get<std::uint64_t>() == static_cast<std::uint64_t>(size);
    if (stored.is_number_integer())
        return stored.get<std::int64_t>() == size;
    if (stored.is_number_float())
        return equals_signed(size, stored.get<double>());
    return false;
}

bool same_mtime(const Json& stored, double mtime)
{
    if (stored.is_number_float())
        return stored.get<double>() == mtime;
    if (stored.is_number_unsigned())
        return equals_unsigned(stored.get<std::uint64_t>(), mtime);
    if (stored.is_number_integer())
        return equals_signed(stored.get<std::int64_t>(), mtime);
    return false;
}

} // namespace

std::recursive_timed_mutex& hash_cache_mutex()
{
    static std::recursive_timed_mutex mutex;
    return mutex;
}

namespace {

// The cache object of `cache_file` and the file's bytes (null when there is no file).
Json load_cache_object(const QString& cache_file, QByteArray& bytes)
{
    const HashCacheLock lock(hash_cache_mutex());
    Json cache = load_json(cache_file, bytes);
    if (!cache.is_object())
        throw Error(
            u"Hash-Cache %1 enthält kein JSON-Objekt, sondern %2"_s.arg(shown_path(cache_file), json_kind(cache)));
    return cache;
}

// Runs `action` when it goes out of scope.
template <typename Action>
class ScopeExit {
public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ~ScopeExit() { action_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action action_;
};

bool same_bytes(const QByteArray& a, const QByteArray& b)
{
    // Unchanged archives hand back the very bytes of the last comparison: no byte-wise compare.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

Json load_hash_cache(const QString& cache_file)
{
    QByteArray bytes;
    return load_cache_object(cache_file, bytes);
}

Json load_hash_cache()
{
    return load_hash_cache(default_cache_file());
}

void save_hash_cache(const Json& cache, const QString& cache_file)
{
    const HashCacheLock lock(hash_cache_mutex());
    save_json(cache_file, cache);
}

void save_hash_cache(const Json& cache)
{
    save_hash_cache(cache, default_cache_file());
}

Json make_hash_cache_entry(const QString& hash, std::int64_t size, double mtime)
{
    Json entry = Json::object();
    entry["hash"] = hash.toStdString();
    entry["size"] = size;
    entry["mtime"] = mtime;
    return entry;
}

bool needs_hashing(const Json* entry, std::int64_t size, double mtime)
{
    if (entry == nullptr || entry->is_null())
        return true;
    const auto stored_size = entry->find("size");
    if (stored_size == entry->end() || !same_size(*stored_size, size))
        return true;
    const auto stored_mtime = entry->find("mtime");
    return stored_mtime == entry->end() || !same_mtime(*stored_mtime, mtime);
}

Json update_hash_cache(const QString& mods_dir, LogSink* gui, bool status_progress)
{
    return update_hash_cache(mods_dir, gui, status_progress, HashRefreshOptions{});
}

Json update_hash_cache(const QString& mods_dir, LogSink* gui, bool status_progress, const HashRefreshOptions& options)
{
    const HashCacheLock lock(hash_cache_mutex());
    QByteArray on_disk; // the file's bytes as they stand
    Json loaded = load_cache_object(options.cache_file, on_disk);
    const std::vector<ModArchive> archives = list_archives(mods_dir);
    if (archives.empty())
        return loaded;

    HashCacheDocument cache(std::move(loaded));
    std::vector<std::string> names;
    std::vector<QString> paths;
    names.reserve(archives.size());
    paths.reserve(archives.size());
    for (const ModArchive& archive : archives) {
        names.push_back(archive.mod_name.toStdString());
        paths.push_back(archive_path(mods_dir, archive.file_name));
    }
    const std::unordered_set<std::string> listed(names.begin(), names.end());

    // Hashing ahead: started at the first archive that needs hashing at its turn, it keeps between
    // half of and the whole of the next `window` archives submitted, and stops again after
    // `window` archives in a row that needed none (a folder of unchanged archives is then only
    // examined once each).
    std::unique_ptr<HashPool> pool;
    std::size_t window = 0;
    bool ahead = false;
    std::size_t next_ahead = 0; // the first archive not yet submitted
    std::size_t quiet = 0;
    const auto submit_until = [&](std::size_t end) {
        std::vector<HashPool::Job> jobs;
        for (end = std::min(end, archives.size()); next_ahead < end; ++next_ahead) {
            const Json* entry = cache.find(names[next_ahead]);
            std::optional<Json> snapshot;
            if (entry != nullptr && !entry->is_null()) {
                if (!entry->is_object())
                    continue; // fails at its turn
                snapshot = *entry;
            }
            jobs.push_back({next_ahead, paths[next_ahead], [snapshot = std::move(snapshot)](const FileStamp& stamp) {
                                return needs_hashing(snapshot ? &*snapshot : nullptr, stamp.size, stamp.mtime);
                            }});
        }
        pool->submit(std::move(jobs));
    };

    using Clock = std::chrono::steady_clock;
    const auto now = [&options] { return options.clock ? options.clock() : Clock::now(); };
    // The bytes are dump_json's layout of the cache (as save_json writes it), assembled from the
    // entries' kept texts. A file that already holds them is left alone.
    const auto save = [&] {
        const QByteArray bytes = cache.bytes();
        if (!same_bytes(bytes, on_disk))
            write_file_atomically(options.cache_file, bytes);
        on_disk = bytes;
    };
    Clock::time_point last_save = now();
    std::size_t committed = 0;
    // When the refresh fails (or is stopped), what was committed before is written; the failure
    // itself is what the caller hears about, so a failing write here gives way to it.
    const ScopeExit save_on_failure([&, failures = std::uncaught_exceptions()] {
        if (std::uncaught_exceptions() > failures && committed > 0) {
            try {
                save();
            } catch (...) {}
        }
    });

    const QString total = QString::number(archives.size());
    for (std::size_t i = 0; i < archives.size(); ++i) {
        throw_if_stopped(options.stop);
        const ModArchive& archive = archives[i];
        const QString& path = paths[i];
        const FileStamp stamp = file_stamp(path);

        const Json* entry = cache.find(names[i]);
        if (entry != nullptr && !entry->is_null() && !entry->is_object())
            throw Error(u"Hash-Cache %1: der Eintrag für \"%2\" ist kein JSON-Objekt, sondern %3"_s.arg(
                shown_path(options.cache_file), archive.mod_name, json_kind(*entry)));
        const bool needed = needs_hashing(entry, stamp.size, stamp.mtime);

        std::optional<AheadHash> found;
        if (pool)
            window = 2 * static_cast<std::size_t>(pool->threads()); // a widened pool reads further ahead
        if (pool && pool->submitted(i)) {
            found = pool->take(i);
            quiet = found->hashed ? 0 : quiet + 1;
            if (quiet >= window)
                ahead = false;
        } else if (needed) {
            if (!pool) {
                int threads = options.hash_threads;
                std::function<int(double)> widen;
                if (threads <= 0) {
                    const bool rotational = is_rotational_storage(mods_dir); // asked once per refresh
                    const int cores = QThread::idealThreadCount();
                    threads = hash_threads_for(rotational, cores, std::nullopt);
                    // A disk that calls itself rotational gets one thread until the first stream
                    // shows it reads faster than a spinning disk can (virtual disks, the page cache).
                    if (threads < hash_threads_for(false, cores, std::nullopt))
                        widen = [cores](double rate) { return hash_threads_for(true, cores, rate); };
                }
                pool = std::make_unique<HashPool>(threads, options.stop, options.after_ahead_hash, std::move(widen));
                window = 2 * static_cast<std::size_t>(threads);
            }
            ahead = true;
            quiet = 0;
            next_ahead = i;
            submit_until(i + window);
            found = pool->take(i);
        }
        // Refilled in batches: once half the window is taken, up to the whole window again.
        if (ahead && next_ahead <= i + 1 + window / 2)
            submit_until(i + 1 + window);

        if (needed) {
            QString hash;
            if (found && found->stamped && found->hashed && found->stamp == stamp) {
                if (found->failure)
                    std::rethrow_exception(found->failure);
                hash = std::move(found->hash);
            } else if (options.stop != nullptr) {
                // Changed since the pool examined it (or the pool was stopped).
                std::optional<QString> fresh = giants_md5(path, *options.stop);
                if (!fresh)
                    throw StopRequested{};
                hash = std::move(*fresh);
            } else {
                hash = giants_md5(path); // changed since the pool examined it
            }
            cache.put(names[i], make_hash_cache_entry(hash, stamp.size, stamp.mtime));
            if (gui != nullptr)
                log(*gui, archive.mod_name + u": neu gehasht"_s);
        }
        if (status_progress)
            set_status(u"🔄 Hashing Cache... (%1/%2)"_s.arg(QString::number(i + 1), total), u"orange"_s);
        // Names of archives no longer listed go. Only listed names are ever added, so after the
        // first archive there is nothing left to remove.
        if (i == 0)
            cache.keep_only(listed);
        committed = i + 1;
        if (now() - last_save >= CACHE_SAVE_INTERVAL) {
            save();
            last_save = now();
        }
    }
    save();
    return cache.release();
}

} // namespace tillmesh
