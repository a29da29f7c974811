/*
 * Turns the two hash cache files into name-to-hash maps and compares a server's mod list with
 * them. Both files must load before a count can be made, since a failure in either gives nullopt
 * instead of a partial result. The comparison then works on the maps alone, so its answer is as
 * current as the caches were when they were loaded.
 */
#include "inventory/readiness.h"

#include "core/json_file.h"
#include "inventory/backup_cache.h"
#include "inventory/hash_cache.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// Name to hash of a cache document; false when it is not one.
bool read_hashes(const QString& file, QHash<QString, QString>& hashes)
{
    Json cache;
    try {
        cache = load_json(file);
    } catch (const std::exception&) {
        return false;
    }
    if (!cache.is_object())
        return false;
    hashes.reserve(qsizetype(cache.size()));
    for (const auto& [name, entry] : cache.items()) {
        if (entry.is_null())
            continue; // no entry, as the refresh counts it
        if (!entry.is_object())
            return false;
        // The name goes in even without a usable hash, so count_readiness finds it and does not
        // count it as missing.
        const auto hash = entry.find("hash");
        // An entry without a usable hash stands for an archive whose content is not known.
        hashes.insert(QString::fromStdString(name),
                      hash != entry.end() && hash->is_string() ? QString::fromStdString(hash->get<std::string>())
                                                               : QString());
    }
    return true;
}

} // namespace

std::optional<LocalHashes> load_local_hashes()
{
    return load_local_hashes(QString::fromLatin1(HASH_CACHE_FILE), QString::fromLatin1(BACKUP_HASH_CACHE_FILE));
}

std::optional<LocalHashes> load_local_hashes(const QString& cache_file, const QString& backup_file)
{
    LocalHashes local;
    if (!read_hashes(cache_file, local.mods) || !read_hashes(backup_file, local.backup))
        return std::nullopt;
    return local;
}

Readiness count_readiness(const ServerModList& mods, const LocalHashes& local)
{
    Readiness readiness;
    for (const auto& [name, hash] : mods) {
        const auto have = local.mods.constFind(name);
        if (have != local.mods.constEnd() && *have == hash)
            continue;
        // The conditional picks one counter by reference, so an unmatched mod raises exactly one.
        // Listed A=1, B=2, C=3 against mods {A=1, B=9} and backup {C=3} gives outdated 1 (B),
        // missing 1 (C), in_backup 1 (C).
        ++(have == local.mods.constEnd() ? readiness.missing : readiness.outdated);
        const auto backup = local.backup.constFind(name);
        if (backup != local.backup.constEnd() && *backup == hash)
            ++readiness.in_backup;
    }
    return readiness;
}

} // namespace tillmesh
