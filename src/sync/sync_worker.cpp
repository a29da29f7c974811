#include "core/error.h"
#include "core/stop_event.h"
#include "core/worker.h"
#include "sync/sync_run.h"
#include "sync/sync_steps.h"

#include <atomic>
#include <exception>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// True while a run started by start_sync has not ended: runs never overlap.
std::atomic<bool> sync_running{false};

void report_failure(LogSink& gui, const QString& text)
{
    try {
        log(gui, u"FEHLER: "_s + text);
    } catch (...) {
        // A log box that cannot take the line cannot show any other either.
    }
}

} // namespace

bool start_sync(Settings& cfg, SyncView view, std::function<void()> on_finished)
{
    bool expected = false;
    if (!sync_running.compare_exchange_strong(expected, true))
        return false;
    stop_event.store(false);
    try {
        start_worker([&cfg, view, on_finished = std::move(on_finished)]() mutable {
            try {
                run_sync_steps(cfg, view);
            } catch (const std::exception& e) {
                report_failure(view.gui, error_text(e));
            } catch (...) {
                report_failure(view.gui, u"Unbekannter Fehler im Sync."_s);
            }
            sync_running.store(false);
            if (on_finished) {
                try {
                    on_finished();
                } catch (...) {
                    // Nothing is left to tell: the run has ended and its lines are logged.
                }
            }
        });
    } catch (...) {
        sync_running.store(false);
        throw;
    }
    return true;
}

bool sync_active()
{
    return sync_running.load();
}

void stop_sync(LogSink& gui)
{
    stop_event.store(true);
    log(gui, u"Stop angefordert"_s);
}

} // namespace tillmesh
