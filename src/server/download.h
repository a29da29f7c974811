#pragma once

#include "core/seam.h"

#include <QString>

namespace tillmesh {

// Streams `url` into the archive at `path` in pieces of 1 MiB, moving `mod_bar` and
// `download_status_label`. The body goes to `path` + ".part" and replaces the archive only when
// complete. Returns true when the whole body arrived, false when stopped by stop_event (the old
// archive, or none, stays as before and no ".part" file is left). Throws Error on failure, with
// the same guarantee for what is on disk.
bool download(const QString& url, const QString& path, LogSink& gui, ProgressBar& mod_bar,
              TextLabel& download_status_label);

} // namespace tillmesh
