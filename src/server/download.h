#pragma once

#include "core/error.h"
#include "core/megabytes.h"
#include "core/seam.h"
#include "server/download_context.h"
#include "server/transfer_attempt.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace tillmesh {

// The body is read and written in pieces of this size (the last one may be shorter).
inline constexpr qint64 PIECE_SIZE = 1048576;

// At most this many attempts per fetch; before the second and the third the download waits
// RETRY_WAITS[0] and RETRY_WAITS[1].
inline constexpr int MAX_ATTEMPTS = 3;
inline constexpr std::chrono::milliseconds RETRY_WAITS[] = {std::chrono::milliseconds(1000),
                                                            std::chrono::milliseconds(3000)};

// The download label's text: "{done_mb:.1f}/{total_mb:.1f} MB ({percent:.1f}%) • {speed_mb:.1f} MB/s",
// each value rounded like printf (ties to even on the binary value). `elapsed` is in seconds and
// taken as at least 0.001; `total` 0 shows a percentage of 0.0. The speed counts `received` bytes
// (those of this transfer; by default all of `done`).
QString download_progress_text(qint64 done, qint64 total, double elapsed, qint64 received = -1);
// The same with the speed given in bytes per second (several downloads at once add theirs up).
QString download_progress_text_at_speed(qint64 done, qint64 total, double bytes_per_second);

// True for 32 lower-case hexadecimal digits: a hash a download can be checked against.
bool is_mod_hash(const QString& text);

// Waits `duration` unless stop_event is raised first; false when it was.
using RetryPause = std::function<bool(std::chrono::milliseconds duration)>;
// The same, ending early also when `abort` (when given) is raised.
bool pause_unless_stopped(std::chrono::milliseconds duration, const std::atomic<bool>* abort = nullptr);
// The pause the downloads use (tests count the waits instead of sitting through them); an empty
// pause restores pause_unless_stopped.
void set_retry_pause(RetryPause pause);

// A failure of one archive only (a failure status after the retries, a content that does not
// match the list, a file name the file system refuses, an invalid length, too little disk space
// for it): a sync run logs it and goes on with the next mod. Every other Error of `download` ends
// the run.
class ModFailure : public Error {
public:
    using Error::Error;
};

struct DownloadOptions {
    // The list's hash. When it is a mod hash the finished ".part" must match it before it is
    // installed: on a mismatch it is fetched once more from byte 0, then the mod fails.
    QString expected_hash;
    ReaderFilter reader_filter; // tests only
};

struct DownloadResult {
    bool complete = false; // false: stopped
    QString hash;          // the archive's mod hash, computed while it arrived
};

// Streams `url` into the archive at `path` in pieces of 1 MiB, moving `mod_bar` and
// `download_status_label`. The body goes to part_path(path) (resumed with a Range request when it
// holds bytes from an earlier attempt or run) and replaces the archive only when complete, checked
// and on stable storage. Failures that may pass are tried again (MAX_ATTEMPTS, RETRY_WAITS), each
// retry logged to `gui` as "<name>: Download unterbrochen, neuer Versuch <k> von 3...".
// Returns complete = false when stopped by stop_event: the old archive, or none, stays; the
// ".part" keeps its whole pieces for the next run. `context` joins the download to the others of
// its run (a second stop flag, the space they all still need, the speed limit, their progress). Throws ModFailure or Error (texts start with
// "Download fehlgeschlagen: "); the old archive stays; the ".part" stays only after a failure of
// the transfer that may pass.
DownloadResult download_archive(const QString& url, const QString& path, LogSink& gui, ProgressBar& mod_bar,
                                TextLabel& download_status_label, const DownloadOptions& options = {},
                                const DownloadContext& context = {});

// The same without a check; true when complete.
bool download(const QString& url, const QString& path, LogSink& gui, ProgressBar& mod_bar,
              TextLabel& download_status_label);

} // namespace tillmesh
