#include "ui/start.h"

#include "core/atomic_file.h"
#include "core/error.h"
#include "core/settings.h"
#include "inventory/backup_cache.h"
#include "inventory/hash_cache.h"
#include "server/directory.h"
#include "ui/error_report.h"
#include "ui/main_window.h"
#include "ui/qt_translations.h"
#include "ui/single_window.h"
#include "ui/startup_check.h"
#include "ui/theme.h"

#include <QApplication>

using namespace Qt::StringLiterals;

namespace tillmesh {

std::optional<Json> load_settings_for_start()
{
    // The process ends itself at once at close and restart (end_process_now), also while a worker
    // writes the hash cache: its temporary file stays.
    for (const char* file : {CONFIG_FILE, HASH_CACHE_FILE, BACKUP_HASH_CACHE_FILE})
        remove_interrupted_writes(QString::fromUtf8(file));
    try {
        return load_config();
    } catch (const std::exception& error) {
        // A Windows program has no console: the box is what the user sees.
        report_error(error_text(error));
        return std::nullopt;
    }
}

int start()
{
    return start(directory_endpoint());
}

int start(const QString& directory_url)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr)
        return 2;

    std::optional<Json> cfg = load_settings_for_start();
    if (!cfg)
        return 1;

    apply_dark_theme(*app);
    install_qt_translations(*app, *cfg);

    // The window lives until the process ends: workers still running when it is closed keep
    // their references to its sinks, and main() ends the process right after the event loop.
    auto* window = new MainWindow(std::move(*cfg), WindowOptions{directory_url, {}});
    window->show();
    bring_to_front_on_request(window); // a second start in this working folder asks for it
    // The one directory fetch of the start, on the check's worker: the window shows at once.
    init_start(directory_url, StartupCheckHooks{window->directory_receiver(), window->shared_logbox_sink()});
    return QApplication::exec();
}

} // namespace tillmesh
