#include "sync/restore_from_backup.h"

#include "core/error.h"
#include "core/part_name.h"
#include "core/stop_event.h"
#include "inventory/backup_cache.h"
#include "inventory/backup_leftovers.h"
#include "inventory/hash_cache.h"
#include "inventory/mods_folder.h"
#include "inventory/safe_move.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

bool entry_exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool is_plain_file(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

// The hash that `cache` records for the archive at `path` while it still describes it, else an
// empty text.
QString trusted_hash(const Json& cache, const QString& name, const QString& path)
{
    const auto entry = cache.find(name.toStdString());
    if (entry == cache.end() || !entry->is_object())
        return QString();
    const auto hash = entry->find("hash");
    const FileStamp stamp = file_stamp(path);
    if (hash == entry->end() || !hash->is_string() || needs_hashing(&*entry, stamp.size, stamp.mtime))
        return QString();
    return QString::fromStdString(hash->get<std::string>());
}

// Runs `move`; when it fails or is stopped, runs `undo` before the failure (or the Stop) goes on.
// A failing undo is added to the failure's text (after a Stop it becomes the failure).
template <typename Move, typename Undo>
void move_or_undo(const Move& move, const Undo& undo)
{
    try {
        move();
    } catch (const StopRequested&) {
        try {
            undo();
        } catch (const Error& failed) {
            throw Error(u"Stop; "_s + failed.text());
        }
        throw;
    } catch (const Error& e) {
        try {
            undo();
        } catch (const Error& failed) {
            throw Error(e.text() + u"; "_s + failed.text());
        }
        throw;
    }
}

// The outdated archive `installed` and the backup's `backed_up` change places. The backup's copy
// is set aside under its swap name first, so that at every moment each version stands under a
// name that clean_backup_leftovers knows how to settle. A Stop inside a copy undoes the swap.
void swap_with_backup(const QString& installed, const QString& backed_up, const std::atomic<bool>* stop)
{
    const QString aside = swap_name(backed_up);
    move_safely(backed_up, aside);
    move_or_undo([&] { move_safely(installed, backed_up, stop); }, [&] { move_safely(aside, backed_up); });
    move_or_undo([&] { move_safely(aside, installed, stop); },
                 [&] {
                     move_safely(backed_up, installed);
                     move_safely(aside, backed_up);
                 });
}

} // namespace

std::size_t restore_from_backup(const QString& mods_dir, const ServerModList& server_mods, std::vector<QString>& queue,
                                Json& cache, LogSink& gui, ProgressBar& total_bar, const std::atomic<bool>* stop,
                                QStringList* failed)
{
    const QString backup_dir = QDir(mods_dir).filePath(u"_backup"_s);
    if (queue.empty() || !QFileInfo(backup_dir).isDir())
        return 0;
    clean_backup_leftovers(mods_dir, gui);

    Json backup_cache = load_backup_hash_cache();
    if (drop_vanished_backup_entries(backup_cache, backup_dir))
        save_backup_hash_cache(backup_cache);

    std::vector<QString> restored; // then the failed ones, when `failed` is given
    std::vector<QString> failed_here;
    std::vector<QString> to_download;
    const auto handled = [&] { return restored.size() + failed_here.size(); };
    bool stopped = false;
    for (const QString& name : queue) {
        if (stopped || (stop != nullptr && stop->load())) {
            stopped = true; // the rest is left to the caller, which sees the flag too
            to_download.push_back(name);
            continue;
        }
        try {
            const QString file = name + u".zip"_s;
            const QString backed_up = archive_path(backup_dir, file);
            const QString installed = archive_path(mods_dir, file);
            const bool outdated = entry_exists(installed);
            if (!is_plain_file(backed_up) || (outdated && !is_plain_file(installed))
                || entry_exists(swap_name(backed_up))) {
                to_download.push_back(name);
                continue;
            }
            bool backup_cache_changed = false;
            const QString hash = backup_archive_hash(backup_cache, name, backed_up, backup_cache_changed, stop);
            if (backup_cache_changed)
                save_backup_hash_cache(backup_cache);
            const QString* listed = server_mods.hash(name);
            if (listed == nullptr || hash != *listed) {
                to_download.push_back(name);
                continue;
            }

            try {
                if (outdated) {
                    // The outdated archive's hash is known when its entry still describes it; then the
                    // backup cache need not read it again when the player switches back.
                    const QString old_hash = trusted_hash(cache, name, installed);
                    swap_with_backup(installed, backed_up, stop);
                    const FileStamp moved = file_stamp(backed_up);
                    if (old_hash.isEmpty())
                        backup_cache.erase(name.toStdString());
                    else
                        backup_cache[name.toStdString()] = make_hash_cache_entry(old_hash, moved.size, moved.mtime);
                } else {
                    move_safely(backed_up, installed, stop);
                    backup_cache.erase(name.toStdString());
                }
            } catch (const MoveSpaceError& e) {
                if (failed == nullptr)
                    throw;
                // This archive does not fit; a smaller one may, and a download would not fit either.
                log(gui, u"FEHLER: "_s + e.text());
                failed->append(name);
                failed_here.push_back(name);
                total_bar.set(static_cast<double>(handled()) / static_cast<double>(queue.size()));
                continue;
            }
            save_backup_hash_cache(backup_cache);

            // A partial copy of an interrupted move (or download) would only be resumed into the wrong
            // archive: the archive is in place now.
            QFile::remove(part_path_for(installed));
            const FileStamp stamp = file_stamp(installed);
            cache[name.toStdString()] = make_hash_cache_entry(hash, stamp.size, stamp.mtime);
            save_hash_cache(cache);
            log(gui, name + u": aus Backup wiederhergestellt"_s);
            restored.push_back(name);
            total_bar.set(static_cast<double>(handled()) / static_cast<double>(queue.size()));
        } catch (const StopRequested&) {
            stopped = true; // a move in progress was undone
            to_download.push_back(name);
        }
    }

    const std::size_t count = handled();
    restored.insert(restored.end(), failed_here.begin(), failed_here.end());
    restored.insert(restored.end(), to_download.begin(), to_download.end());
    queue = std::move(restored);
    return count;
}

} // namespace tillmesh
