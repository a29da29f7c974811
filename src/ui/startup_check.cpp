#include "ui/startup_check.h"

#include "core/diagnostics.h"
#include "core/error.h"
#include "core/seam.h"
#include "core/settings.h"
#include "core/text_table.h"
#include "core/worker.h"
#include "inventory/hash_cache.h"
#include "inventory/mods_folder.h"

#include <QFileInfo>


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
    if (it->empty() || (it->is_boolean() && !it->get<bool>())
        || (it->is_number() && it->get<double>() == 0.0))
        return {};
    throw Error(u"Der Spielordner (ls25_folder) in %1 ist kein Text: %2"_s.arg(
        QString::fromUtf8(CONFIG_FILE), QString::fromStdString(it->dump())));
}

} // namespace

void run_startup_check(const QString& directory_url)
{
    try {
        set_status(u"🔄 Hashing Mods..."_s, u"orange"_s);
        const Json cfg = load_config();
        const Json serverlist = load_serverlist(directory_url);
        set_server(lookup_server_name(serverlist, cfg));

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
        // The refresh takes the hash cache lock itself; archives hashed are logged nowhere.
        DummyGUI dummy;
        update_hash_cache(mods_dir, &dummy, true);
        set_status(u"✅ Bereit"_s, u"lightgreen"_s);
    } catch (const std::exception& error) {
        set_status(u"❌ Fehler beim Hash"_s, u"red"_s);
        print_stdout_line(error_text(error));
    }
}

void init_start(const QString& directory_url)
{
    start_worker([directory_url] { run_startup_check(directory_url); });
}

} // namespace tillmesh
