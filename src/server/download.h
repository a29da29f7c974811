#pragma once

#include "core/seam.h"

#include <QString>

namespace tillmesh {

// The body is read and written in pieces of this size (the last one may be shorter).
inline constexpr qint64 PIECE_SIZE = 1048576;

// The download label's text: "{done_mb:.1f}/{total_mb:.1f} MB ({percent:.1f}%) • {speed_mb:.1f} MB/s",
// each value rounded like printf (ties to even on the binary value). `elapsed` is in seconds and
// taken as at least 0.001; `total` 0 shows a percentage of 0.0.
QString download_progress_text(qint64 done, qint64 total, double elapsed);

// Streams `url` into the archive at `path` in pieces of 1 MiB, moving `mod_bar` and
// `download_status_label`. The body goes to `path` + ".part" and replaces the archive only when
// complete. Returns true when the whole body arrived, false when stopped by stop_event (the old
// archive, or none, stays as before and no ".part" file is left). Throws Error on failure, with
// the same guarantee for what is on disk: a failure status, a Content-Length that is not a whole
// number, a refused address or redirect, a TLS error, a body cut before its announced length, or
// time_limits().archive without any data from the server (http_get.h).
bool download(const QString& url, const QString& path, LogSink& gui, ProgressBar& mod_bar,
              TextLabel& download_status_label);

} // namespace tillmesh
