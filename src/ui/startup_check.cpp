#include "ui/startup_check.h"

#include "core/diagnostics.h"
#include "core/error.h"
#include "core/seam.h"
#include "core/settings.h"
#include "core/text_table.h"
#include "core/worker.h"
#include "inventory/hash_cache.h"
#include "inventory/mods_folder.h"
#include "inventory/mods_folder_lock.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// The game folder of the check's settings; empty when absent or empty. A value that is neither
// text nor empty cannot name a folder and fails the check.
QString game_folder(const Json& cfg)
{
    const auto it = cfg.find("ls25_folder");
    if (it == cfg.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->empty() || (it->is_boolean() && !it->get<bool>()) || (it->is_number() && it->get<double>() == 0.0))
        return {};
    throw Error(u"Der Spielordner (ls25_folder) in %1 ist kein Text: %2"_s.arg(QString::fromUtf8(CONFIG_FILE),
                                                                               QString::fromStdString(it->dump())));
}

} // namespace

void run_startup_check(const QString& directory_url, const StartupCheckHooks& hooks)
{
    try {
        set_status(u"🔄 Hashing Mods..."_s, u"orange"_s);
        // The directory is fetched and handed on even when the settings cannot be read: the
        // server list page waits for it.
        Json cfg;
        std::exception_ptr settings_failure;
        try {
            cfg = load_config();
        } catch (...) {
            settings_failure = std::current_exception();
        }
        const auto serverlist = std::make_shared<const Json>(load_serverlist(directory_url));
        if (hooks.on_directory)
            hooks.on_directory(serverlist);
        if (settings_failure)
            std::rethrow_exception(settings_failure);
        set_server(sidebar_server_name(*serverlist, cfg));

        const QString folder = game_folder(cfg);
        if (folder.isEmpty()) {
            set_status(t(cfg, "no_folder"), u"red"_s);
            return;
        }
        const QString mods_dir = mods_folder(folder);
        if (!QFileInfo::exists(mods_dir)) {
            set_status(u"❌ Mods Ordner fehlt"_s, u"red"_s);
            return;
        }
        // Another window's run or refresh holds the folder: this check leaves it alone.
        const ModsFolderLock folder_lock(mods_dir);
        if (!folder_lock.held()) {
            const QString in_use = t(cfg, "folder_in_use", QDir::toNativeSeparators(mods_dir));
            if (hooks.logbox)
                log(*hooks.logbox, in_use);
            set_status(in_use, u"red"_s);
            return;
        }
        // The refresh takes the hash cache lock itself; archives hashed are logged nowhere.
        DummyGUI dummy;
        update_hash_cache(mods_dir, &dummy, true);
        set_status(u"✅ Bereit"_s, u"lightgreen"_s);
    } catch (const std::exception& error) {
        // A Windows program has no console: the reason goes to the log box as well.
        if (hooks.logbox)
            log(*hooks.logbox, u"Fehler beim Hash: "_s + error_text(error));
        set_status(u"❌ Fehler beim Hash"_s, u"red"_s);
        print_stdout_line(error_text(error));
    }
}

void init_start(const QString& directory_url, StartupCheckHooks hooks)
{
    start_worker([directory_url, hooks = std::move(hooks)] { run_startup_check(directory_url, hooks); });
}

} // namespace tillmesh
