/*
 * Keeps the hashes of backed-up archives in a JSON object that callers load, pass through the
 * functions here and write back. Lookup and pruning alter only the object in memory and report
 * through a flag or return value that it needs saving, while carrying hashes over after a move
 * loads and saves by itself. A stored hash counts only while size and modification time still
 * match the archive.
 */
#include "inventory/backup_cache.h"

#include "core/error.h"
#include "core/json_file.h"
#include "core/stop_event.h"
#include "inventory/hash_cache.h"
#include "inventory/mod_hash.h"
#include "inventory/mods_folder.h"

#include <QDir>
#include <QFileInfo>

#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

QString backup_cache_path()
{
    return QString::fromLatin1(BACKUP_HASH_CACHE_FILE);
}

} // namespace

Json load_backup_hash_cache()
{
    Json cache = load_json(backup_cache_path());
    if (!cache.is_object())
        throw Error(u"Backup-Hash-Cache %1 enthält kein JSON-Objekt, sondern %2. Wird die Datei "
                    u"gelöscht, hasht Tillmesh das Backup bei Bedarf neu."_s.arg(
                        QDir::toNativeSeparators(QFileInfo(backup_cache_path()).absoluteFilePath()),
                        QString::fromLatin1(cache.type_name())));
    return cache;
}

void save_backup_hash_cache(const Json& cache)
{
    save_hash_cache(cache, backup_cache_path()); // under the cache lock, like every cache write
}

QString backup_archive_hash(Json& cache, const QString& mod_name, const QString& path, bool& changed,
                            const std::atomic<bool>* stop)
{
    const std::string key = mod_name.toStdString();
    // Taken before hashing: if the archive changes while it is read, the entry keeps the older
    // stamp and the next lookup hashes again.
    const FileStamp stamp = file_stamp(path);
    const auto found = cache.find(key);
    if (found != cache.end() && found->is_object()) {
        // needs_hashing compares only size and time, so a missing or non-string hash has to be
        // caught here; such an entry is hashed anew and overwritten.
        const auto hash = found->find("hash");
        if (hash != found->end() && hash->is_string() && !needs_hashing(&*found, stamp.size, stamp.mtime))
            return QString::fromStdString(hash->get<std::string>());
    }
    QString hash;
    if (stop == nullptr) {
        hash = giants_md5(path);
    } else {
        std::optional<QString> hashed = giants_md5(path, *stop);
        // Leaves before the cache is touched, so a stopped run keeps the old entry and `changed`
        // as they were.
        if (!hashed)
            throw StopRequested{};
        hash = std::move(*hashed);
    }
    cache[key] = make_hash_cache_entry(hash, stamp.size, stamp.mtime);
    changed = true;
    return hash;
}

void carry_hashes_into_backup(const QString& backup_dir, const QStringList& files)
{
    if (files.isEmpty())
        return;
    const Json hashes = load_hash_cache();
    Json cache = load_backup_hash_cache();
    bool changed = false;
    for (const QString& file : files) {
        // Cuts the four characters of ".zip", so "a.zip" gives the key "a"; names in `files` must
        // carry that ending.
        const std::string key = file.chopped(4).toStdString();
        const QString path = archive_path(backup_dir, file);
        const QFileInfo info(path);
        const auto entry = hashes.find(key);
        // The file check comes before file_stamp, which throws for a missing file.
        if (info.isFile() && !info.isSymLink() && entry != hashes.end() && entry->is_object()) {
            const auto hash = entry->find("hash");
            const FileStamp stamp = file_stamp(path);
            if (hash != entry->end() && hash->is_string() && !needs_hashing(&*entry, stamp.size, stamp.mtime)) {
                cache[key] =
                    make_hash_cache_entry(QString::fromStdString(hash->get<std::string>()), stamp.size, stamp.mtime);
                changed = true;
                continue;
            }
        }
        // The erase stands left of || so that it runs even when `changed` is already true.
        changed = cache.erase(key) > 0 || changed;
    }
    if (changed)
        save_backup_hash_cache(cache);
}

bool drop_vanished_backup_entries(Json& cache, const QString& backup_dir)
{
    // Keys are collected first because erasing inside the loop would invalidate its iterators.
    std::vector<std::string> vanished;
    for (const auto& [key, entry] : cache.items()) {
        const QFileInfo archive(archive_path(backup_dir, QString::fromStdString(key) + u".zip"_s));
        if (!archive.isFile())
            vanished.push_back(key);
    }
    for (const std::string& key : vanished)
        cache.erase(key);
    return !vanished.empty();
}

} // namespace tillmesh
