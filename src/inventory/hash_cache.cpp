#include "inventory/hash_cache.h"

#include "core/atomic_file.h"
#include "core/error.h"
#include "core/json_file.h"
#include "inventory/hash_cache_document.h"
#include "inventory/mod_hash.h"
#include "inventory/mods_folder.h"

#include <QDir>
#include <QFileInfo>

#include <string>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

QString cache_path()
{
    return QString::fromLatin1(HASH_CACHE_FILE);
}

// The cache file as a user finds it, for messages.
QString shown_cache_path()
{
    return QDir::toNativeSeparators(QFileInfo(cache_path()).absoluteFilePath());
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

std::recursive_mutex& hash_cache_mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

Json load_hash_cache()
{
    const HashCacheLock lock(hash_cache_mutex());
    Json cache = load_json(cache_path());
    if (!cache.is_object())
        throw Error(u"Hash-Cache %1 enthält kein JSON-Objekt, sondern %2"_s.arg(
            shown_cache_path(), json_kind(cache)));
    return cache;
}

void save_hash_cache(const Json& cache)
{
    const HashCacheLock lock(hash_cache_mutex());
    save_json(cache_path(), cache);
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
    const HashCacheLock lock(hash_cache_mutex());
    Json loaded = load_hash_cache();
    const std::vector<ModArchive> archives = list_archives(mods_dir);
    if (archives.empty())
        return loaded;

    HashCacheDocument cache(std::move(loaded));
    std::unordered_set<std::string> listed;
    listed.reserve(archives.size());
    for (const ModArchive& archive : archives)
        listed.insert(archive.mod_name.toStdString());

    const QString total = QString::number(archives.size());
    for (std::size_t i = 0; i < archives.size(); ++i) {
        const ModArchive& archive = archives[i];
        const std::string name = archive.mod_name.toStdString();
        const QString path = archive_path(mods_dir, archive.file_name);
        const FileStamp stamp = file_stamp(path);

        const Json* entry = cache.find(name);
        if (entry != nullptr && !entry->is_null() && !entry->is_object())
            throw Error(u"Hash-Cache %1: der Eintrag für \"%2\" ist kein JSON-Objekt, sondern %3"_s.arg(
                shown_cache_path(), archive.mod_name, json_kind(*entry)));
        if (needs_hashing(entry, stamp.size, stamp.mtime)) {
            const QString hash = giants_md5(path);
            cache.put(name, make_hash_cache_entry(hash, stamp.size, stamp.mtime));
            if (gui != nullptr)
                log(*gui, archive.mod_name + u": neu gehasht"_s);
        }
        if (status_progress)
            set_status(u"🔄 Hashing Cache... (%1/%2)"_s.arg(QString::number(i + 1), total),
                       u"orange"_s);
        // Names of archives no longer listed go. Only listed names are ever added, so after the
        // first archive there is nothing left to remove.
        if (i == 0)
            cache.keep_only(listed);
        // The bytes are dump_json's layout of the cache (as save_json writes it), assembled from
        // the entries' kept texts.
        write_file_atomically(cache_path(), cache.bytes());
    }
    return cache.to_json();
}

} // namespace tillmesh
