#pragma once

#include "core/seam.h"
#include "core/settings.h"

#include <functional>

namespace tillmesh {

// The widgets a sync run shows its work on.
struct SyncView {
    LogSink& gui;
    ProgressBar& mod_bar;
    ProgressBar& total_bar;
    TextLabel& download_status_label;
    YesNoQuestion& question;
};

// One sync run: brings the mods folder in line with the server's mod list. Throws Error on
// failure (work done before it stays done).
void sync(Settings& cfg, SyncView view);

// Starts `sync` on a worker thread and returns at once. A failure is logged as "FEHLER: {error}".
// `on_finished` (when set) is called on the worker when the run has ended, however it ended.
// `cfg` and the view must outlive the run. Runs never overlap: while a run started here is
// active, a further call starts nothing and returns false (true when a run was started). The
// stop flag is lowered here, on the caller's thread, so a Stop pressed right after Start holds.
bool start_sync(Settings& cfg, SyncView view, std::function<void()> on_finished = {});

// True while a run started by start_sync has not ended (any thread). Work that would share the
// bandwidth with a run's downloads (the server feeds) waits for its end.
bool sync_active();

// Raises stop_event and logs "Stop angefordert".
void stop_sync(LogSink& gui);

} // namespace tillmesh
