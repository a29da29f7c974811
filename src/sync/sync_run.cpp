#include "sync/sync_run.h"

#include "core/error.h"
#include "core/megabytes.h"
#include "core/stop_event.h"
#include "core/text_table.h"
#include "inventory/backup.h"
#include "inventory/hash_cache.h"
#include "inventory/mods_folder.h"
#include "inventory/mods_folder_lock.h"
#include "server/download.h"
#include "server/http_get.h"
#include "server/mod_list.h"
#include "server/part_file.h"
#include "server/rate_limit.h"
#include "sync/download_queue.h"
#include "sync/game_check.h"
#include "sync/mod_name.h"
#include "sync/restore_from_backup.h"
#include "sync/sync_steps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

QString cache_file_name()
{
    return QString::fromUtf8(HASH_CACHE_FILE);
}

// `reason` followed by the way out: removing the file rebuilds the cache.
QString with_cache_rebuild_hint(const QString& reason)
{
    const bool closed = reason.endsWith(u'.') || reason.endsWith(u'!') || reason.endsWith(u'?');
    return reason + (closed ? u" "_s : u". "_s)
        + u"Wird die Datei %1 gelöscht, erstellt Tillmesh den Hash Cache beim nächsten Sync neu."_s.arg(
            cache_file_name());
}

QString ls25_folder_setting(const Settings& cfg)
{
    const std::optional<QString> folder = cfg.text("ls25_folder");
    if (!folder)
        throw Error(
            u"Kein LS25 Ordner eingestellt (ls25_folder fehlt in %1 oder ist kein Text). "
            u"Bitte in den Einstellungen den LS25 Ordner wählen und speichern."_s.arg(QString::fromUtf8(CONFIG_FILE)));
    return *folder;
}

QString modlist_url_setting(const Settings& cfg)
{
    const std::optional<QString> url = cfg.text("modlist_url");
    if (!url)
        throw Error(u"Keine Modlisten-Adresse eingestellt (modlist_url fehlt in %1 oder ist kein "
                    u"Text). Bitte in den Einstellungen eine Adresse eintragen oder in der "
                    u"Serverliste einen Server wählen."_s.arg(QString::fromUtf8(CONFIG_FILE)));
    return *url;
}

Json load_cache_for_run()
{
    Json cache;
    try {
        cache = load_hash_cache();
    } catch (const Error& e) {
        throw Error(with_cache_rebuild_hint(e.text()));
    }
    if (!cache.is_object())
        throw Error(with_cache_rebuild_hint(u"Der Hash Cache %1 ist kein JSON-Objekt."_s.arg(cache_file_name())));
    return cache;
}

// Mod name to the hash its cache entry records. An entry whose "hash" is not text matches no
// server hash, so its mod counts as outdated.
QHash<QString, QString> local_hashes_of(const Json& cache)
{
    QHash<QString, QString> hashes;
    for (const auto& [key, entry] : cache.items()) {
        const QString name = QString::fromStdString(key);
        if (!entry.is_object() || !entry.contains("hash"))
            throw Error(with_cache_rebuild_hint(
                u"Der Hash Cache %1 enthält für \"%2\" keinen Hash."_s.arg(cache_file_name(), name)));
        const Json& hash = entry["hash"];
        if (hash.is_string())
            hashes.insert(name, QString::fromStdString(hash.get<std::string>()));
    }
    return hashes;
}

struct DownloadQueue {
    std::vector<QString> missing;
    std::vector<QString> outdated;
    std::size_t current = 0; // listed in the version the folder holds
};

DownloadQueue sort_server_mods(const QString& mods_dir, const ServerModList& server_mods,
                               const QHash<QString, QString>& local_hashes, LogSink& gui)
{
    DownloadQueue queue;
    for (const auto& [name, server_hash] : server_mods) {
        if (!is_safe_mod_name(name)) {
            log(gui, name + u": übersprungen (kein gültiger Dateiname unter Windows)"_s);
            continue;
        }
        const QString path = archive_path(mods_dir, name + u".zip"_s);
        if (!QFileInfo::exists(path)) {
            queue.missing.push_back(name);
            continue;
        }
        const auto local = local_hashes.constFind(name);
        if (local == local_hashes.constEnd() || *local != server_hash)
            queue.outdated.push_back(name);
        else
            ++queue.current;
    }
    return queue;
}

// `name` as one path segment of an address: "%", "#" and "?" would otherwise start an escape,
// a fragment or a query and fetch another archive. The HTTP layer encodes blanks and characters
// outside ASCII; everything else stays as the server names it.
QString path_segment(const QString& name)
{
    QString segment;
    segment.reserve(name.size());
    for (const QChar c : name) {
        if (c == u'%')
            segment += u"%25"_s;
        else if (c == u'#')
            segment += u"%23"_s;
        else if (c == u'?')
            segment += u"%3F"_s;
        else
            segment += c;
    }
    return segment;
}

// The archive address of `name`: the template's last "{}" (the one of "/mods/{}.zip") replaced.
QString archive_address(const QString& modlist_url, const QString& name)
{
    QString address = build_download_url(modlist_url);
    const qsizetype slot = address.lastIndexOf(u"{}"_s);
    if (slot >= 0)
        address.replace(slot, 2, path_segment(name));
    return address;
}

// Removes every "*.zip.part" of the mods folder that is not the ".part" of a mod in `queue`: what
// a run that got through its queue cannot resume any more.
void remove_stale_parts(const QString& mods_dir, const std::vector<QString>& queue)
{
    QSet<QString> kept;
    for (const QString& name : queue)
        kept.insert(QFileInfo(part_path(archive_path(mods_dir, name + u".zip"_s))).fileName());
    const QStringList parts = QDir(mods_dir).entryList({u"*.zip.part"_s}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& file : parts) {
        if (file.endsWith(u".zip.part"_s, Qt::CaseSensitive) && !kept.contains(file))
            QFile::remove(archive_path(mods_dir, file));
    }
}

// What the run did, on one line; "Alles aktuell: <d> Mods" when it had nothing to do.
void log_summary(const Settings& cfg, LogSink& gui, const DownloadTally& tally, std::size_t restored, qsizetype moved,
                 std::size_t current, std::size_t failed, bool nothing_to_do)
{
    if (nothing_to_do) {
        log(gui, t(cfg, "all_up_to_date", current));
        return;
    }
    const double mb = static_cast<double>(tally.bytes) / 1024 / 1024;
    const double speed = tally.seconds > 0 ? mb / tally.seconds : 0.0;
    log(gui,
        t(cfg, "sync_summary", tally.downloaded, one_decimal(mb), one_decimal(tally.seconds), one_decimal(speed),
          restored, moved, current, failed));
}

void log_invalid_download_settings(const Settings& cfg, LogSink& gui, const DownloadSettings& chosen)
{
    if (chosen.invalid_parallel)
        log(gui, t(cfg, "parallel_invalid", *chosen.invalid_parallel));
    if (chosen.invalid_limit)
        log(gui, t(cfg, "limit_invalid", *chosen.invalid_limit));
}

// Takes the hash cache lock for the rest of the run. A refresh still under way (the start-up
// check, a re-hash) is waited for, and the log says why; a Stop ends the wait.
void lock_hash_cache(HashCacheLock& cache_lock, LogSink& gui)
{
    if (cache_lock.try_lock())
        return;
    log(gui, u"Warte auf die laufende Hash-Berechnung..."_s);
    while (!cache_lock.try_lock_for(STOP_CHECK_INTERVAL))
        throw_if_stopped(&stop_event);
}

// What a run has done so far, for the summary of a run that a Stop ends before its downloads.
struct RunCounts {
    bool listed = false; // the mod list was read
    std::size_t restored = 0;
    qsizetype moved = 0;
    std::size_t current = 0;
    std::size_t failed = 0;
};

// The steps of a run; a Stop seen anywhere before the downloads throws StopRequested.
void run_steps(Settings& cfg, SyncView view, RunCounts& counts)
{
    // Nothing of the last run stays on show.
    view.download_status_label.set_text(QString());
    view.mod_bar.set(0.0);
    view.total_bar.set(0.0);

    const QString mods_dir = mods_folder(ls25_folder_setting(cfg));
    if (!QFileInfo::exists(mods_dir)) {
        log(view.gui, u"Mods Ordner nicht gefunden:\n"_s + mods_dir);
        return;
    }
    // One program per mods folder, from here to the end of the run.
    const ModsFolderLock folder_lock(mods_dir);
    if (!folder_lock.held()) {
        log(view.gui, t(cfg, "folder_in_use", QDir::toNativeSeparators(mods_dir)));
        return;
    }

    log(view.gui, t(cfg, "server_loading"));
    // Every archive comes from the server of this address: a Save or a pick meanwhile changes the
    // next run.
    const QString modlist_url = modlist_url_setting(cfg);
    const ServerModList server_mods = get_server_mods(modlist_url, &stop_event);
    counts.listed = true;

    // From here to the end of the run no refresh may write the cache file in between.
    HashCacheLock cache_lock(hash_cache_mutex(), std::defer_lock);
    lock_hash_cache(cache_lock, view.gui);
    log(view.gui, t(cfg, "cache_loading"));
    Json cache = load_cache_for_run();
    if (cache.empty()) {
        log(view.gui, t(cfg, "cache_missing"));
        HashRefreshOptions refresh;
        refresh.stop = &stop_event;
        cache = update_hash_cache(mods_dir, &view.gui, false, refresh);
    }
    const QHash<QString, QString> local_hashes = local_hashes_of(cache);

    // Before the first move or download: the game holds the archives it has loaded open.
    GameCheck game_check(cfg, view);
    const QStringList unused = find_unused(mods_dir, server_mods, view.gui);
    qsizetype moved = 0;
    if (!unused.isEmpty()) {
        log(view.gui, u"%1 nicht verwendete Mods gefunden"_s.arg(unused.size()));
        throw_if_stopped(&stop_event);
        const bool yes = view.question.ask(t(cfg, "cleanup_title"), t(cfg, "cleanup_question", unused.size()));
        throw_if_stopped(&stop_event); // pressed while the question was open
        if (yes) {
            if (!game_check.go_on())
                return;
            throw_if_stopped(&stop_event); // also pressed while the game question was open
            moved = backup_unused(mods_dir, unused, view.gui, &stop_event);
            counts.moved = moved;
            throw_if_stopped(&stop_event);
        }
    }

    DownloadQueue sorted = sort_server_mods(mods_dir, server_mods, local_hashes, view.gui);
    const std::size_t sorted_current = sorted.current;
    counts.current = sorted_current;
    std::vector<QString> queue = std::move(sorted.missing);
    queue.insert(queue.end(), sorted.outdated.begin(), sorted.outdated.end());

    if (!queue.empty() && !game_check.go_on())
        return;
    throw_if_stopped(&stop_event); // also pressed while the game question was open
    const std::size_t n = queue.size();
    // Archives the backup holds in the listed version come back from there; the rest is downloaded.
    // A restore that does not fit fails that mod only.
    QStringList restore_failed;
    const std::size_t handled = restore_from_backup(mods_dir, server_mods, queue, cache, view.gui, view.total_bar,
                                                    &stop_event, &restore_failed);
    const std::size_t restored = handled - static_cast<std::size_t>(restore_failed.size());
    counts.restored = restored;
    counts.failed = static_cast<std::size_t>(restore_failed.size());
    throw_if_stopped(&stop_event);

    const DownloadSettings chosen = download_settings(cfg);
    log_invalid_download_settings(cfg, view.gui, chosen);
    std::optional<RateLimit> limit;
    if (chosen.limit_mbs > 0)
        limit.emplace(chosen.limit_mbs * LIMIT_MB);
    std::vector<QueuedDownload> downloads;
    for (std::size_t i = handled; i < n; ++i) {
        const QString& name = queue[i];
        const QString* listed = server_mods.hash(name);
        downloads.push_back({name, archive_path(mods_dir, name + u".zip"_s), listed ? *listed : QString()});
    }
    DownloadQueueOptions options;
    options.parallel = chosen.parallel;
    options.limit = limit ? &*limit : nullptr;
    options.language = cfg.value("language");
    options.address_of = [&modlist_url](const QString& name) { return archive_address(modlist_url, name); };
    options.on_complete = [&cache](const QueuedDownload& mod, const DownloadResult& result) {
        // The hash was computed while the archive arrived; it is not read again.
        const FileStamp stamp = file_stamp(mod.path);
        cache[mod.name.toStdString()] = make_hash_cache_entry(result.hash, stamp.size, stamp.mtime);
        save_hash_cache(cache);
    };
    options.finished_before = handled;
    options.bar_total = n;
    const DownloadTally tally = run_download_queue(downloads, options, view);

    log_summary(cfg, view.gui, tally, restored, moved, sorted_current,
                static_cast<std::size_t>(restore_failed.size() + tally.failed.size()), n == 0 && moved == 0);
    if (tally.failure)
        std::rethrow_exception(tally.failure);
    if (tally.stopped) {
        view.download_status_label.set_text(t(cfg, "stopped_at",
                                              one_decimal(static_cast<double>(tally.stopped_done) / 1024 / 1024),
                                              one_decimal(static_cast<double>(tally.stopped_total) / 1024 / 1024)));
        return;
    }
    remove_stale_parts(mods_dir, queue);

    const QStringList failed = restore_failed + tally.failed;
    if (!failed.isEmpty()) {
        log(view.gui,
            u"FEHLER: %1 von %2 Mods konnten nicht geladen werden: %3"_s.arg(QString::number(failed.size()),
                                                                             QString::number(n), failed.join(u", "_s)));
        return;
    }
    if (n > 0)
        view.download_status_label.set_text(u"✅ Alle Downloads abgeschlossen"_s);
    log(view.gui, t(cfg, "sync_done"));
}

} // namespace

void run_sync_steps(Settings& cfg, SyncView view)
{
    RunCounts counts;
    try {
        run_steps(cfg, view, counts);
    } catch (const StopRequested&) {
        log(view.gui, u"Stop"_s);
        if (counts.listed) {
            log_summary(cfg, view.gui, DownloadTally{}, counts.restored, counts.moved, counts.current, counts.failed,
                        false);
            // Stopped before any byte came: the label says so instead of keeping the last run's text.
            view.download_status_label.set_text(t(cfg, "stopped_at", one_decimal(0.0), one_decimal(0.0)));
        }
    }
}

void sync(Settings& cfg, SyncView view)
{
    stop_event.store(false);
    run_sync_steps(cfg, view);
}

} // namespace tillmesh
