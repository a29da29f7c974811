#pragma once

// The downloads of a sync run, several at once: worker threads, each with its own HTTP manager,
// take the queued archives in queue order ("<name>: Download..." is logged as each starts), and
// the run's thread records every archive that ended, in the order they ended. Every view change
// of every thread goes through one lock, so the window gets them in the order they were made.

#include "core/json.h"
#include "server/download.h"
#include "sync/sync_run.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace tillmesh {

class RateLimit;

struct QueuedDownload {
    QString name;
    QString path;          // the archive in the mods folder
    QString expected_hash; // the list's hash
};

struct DownloadQueueOptions {
    int parallel = 3; // downloads at once
    RateLimit* limit = nullptr;
    std::optional<Json> language;
    // The archive's address, asked as it starts (from any worker thread).
    std::function<QString(const QString& name)> address_of;
    // Called on the calling thread for each complete archive, in the order they completed, before
    // the overall bar counts it. A throw ends the run like a failed download.
    std::function<void(const QueuedDownload&, const DownloadResult&)> on_complete;
    std::size_t finished_before = 0; // archives the overall bar counts already
    std::size_t bar_total = 0;       // what the overall bar counts to
};

struct DownloadTally {
    int downloaded = 0;
    QStringList failed; // the mods that failed alone, in the order they failed
    qint64 bytes = 0;   // received over the network
    double seconds = 0; // from the first start to the last end
    bool stopped = false;
    qint64 stopped_done = 0;    // bytes in the ".part"s of the archives the stop cut
    qint64 stopped_total = 0;   // their totals
    std::exception_ptr failure; // what ended the run, once the downloads in flight had ended
};

// Downloads `queue`. A mod failure (ModFailure) is logged "FEHLER: ..." and counted; Stop ends
// every download in flight at its next wait and starts no other ("Stop" is logged when a download
// that had finished finds the stop before its next one). Any other failure ends the downloads in
// flight as a stop would and is handed back in `failure` once they have ended. A complete archive
// whose list hash is no mod hash is logged "<name>: Hash der Mod-Liste ungültig, Download nicht
// geprüft".
DownloadTally run_download_queue(const std::vector<QueuedDownload>& queue, const DownloadQueueOptions& options,
                                 SyncView view);

// The label while more than one archive is in flight: "<k> Downloads • <done>/<total> MB (<p>%) •
// <speed> MB/s" (the sums of the archives in flight, the speed of the whole run).
QString parallel_progress_text(std::size_t count, qint64 done, qint64 total, double speed_bytes);

} // namespace tillmesh
