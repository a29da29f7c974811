/*
 * Turns a text key into its German or English wording and fills in the arguments. The t()
 * templates convert their arguments with to_text() and fetch the language value, from a JSON
 * document through language_of() or from a Settings as a copy; translate() then picks the map,
 * looks up the key and passes the wording to fill_slots(). The chosen language is not remembered
 * between calls, so a change shows with the next call but not in texts already handed out.
 */
#include "core/text_table.h"

#include "core/settings.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace tillmesh {

// Slots have no names and are filled by position, so both languages must keep them in the same
// order: "sync_summary" has eight, starting with the number downloaded, the MB, the seconds and
// the MB/s. A new key goes into both maps, or one language shows the bare key. "parallel_invalid"
// spells out the range 1 to 6 and the default 3, which must follow MAX_PARALLEL_DOWNLOADS and
// DEFAULT_PARALLEL_DOWNLOADS when those change; "limit_invalid" does the same for the default
// limit of 0.
const std::map<std::string, TextMap, std::less<>> LANG = {
    {"de",
     {
         {"app_title", "LS25 Tillmesh"},
         {"ready", "Bereit"},
         {"sync_start", "▶ Sync starten"},
         {"sync_stop", "⛔ Sync stoppen"},
         {"settings", "Einstellungen"},
         {"server_list", "Serverliste"},
         {"server_sync", "Server Synchronisation"},
         {"current_download", "📦 Aktueller Mod Download"},
         {"total_progress", "📊 Gesamt Fortschritt"},
         {"select_server", "🚜 Server auswählen"},
         {"server_selected", "Server ausgewählt:"},
         {"saved", "Speichern"},
         {"hashing_start", "🔄 Hashing startet..."},
         {"hashing_done", "✅ Hashing fertig"},
         {"no_folder", "❌ Kein Ordner gesetzt"},
         {"missing_folder", "❌ Mods Ordner fehlt"},
         {"download_wait", "Warte auf Download..."},
         {"select_folder", "Ordner wählen"},
         {"server_loading", "Server laden..."},
         {"cache_loading", "Lade Hash Cache..."},
         {"cache_missing", "Kein Hash Cache gefunden. Erstelle Cache..."},
         {"sync_done", "FERTIG"},
         {"cleanup_title", "Cleanup"},
         {"cleanup_question", "{} Mods sind nicht auf dem Server.\nIn Backup verschieben?"},
         {"default_server", "Manueller Server"},
         {"restart_info", "Einstellungen gespeichert. App wird neu gestartet."},
         {"api_error", "Keine Server von API erhalten"},
         {"unknown_map", "Unbekannte Map"},
         {"error", "Fehler"},
         {"server_reload_error", "Server Reload Fehler"},
         {"config_saved", "Konfiguration gespeichert"},
         {"start_game", "Spiel starten"},
         {"game_starting", "Das Spiel wird jetzt gestartet."},
         {"game_exe", "Spiel (EXE)"},
         {"select_game", "EXE auswählen"},
         {"game_not_found", "Spiel-EXE nicht gefunden."},
         {"my_servers", "⭐ Meine Server"},
         {"feed_address", "Feed-Adresse eines Servers"},
         {"add_server", "➕ Server hinzufügen"},
         {"server_not_added", "Server nicht hinzugefügt: {}"},
         {"server_already_saved", "Server ist schon in der Liste"},
         {"remove_server", "🗑 Entfernen"},
         {"remove_server_question", "Server \"{}\" aus \"Meine Server\" entfernen?"},
         {"server_up_to_date", "✅ Alles aktuell"},
         {"mods_to_load", "⬇ {} fehlen, {} veraltet"},
         {"mods_in_backup", "♻ {} im Backup"},
         {"server_offline", "⚠ offline: {}"},
         {"mod_count", "📦 {} Mods"},
         {"download_restart", "{}: Server setzt nicht fort, Download von vorn"},
         {"sync_summary",
          "Zusammenfassung: {} heruntergeladen ({} MB in {} s, {} MB/s), {} aus Backup, {} ins Backup, "
          "{} aktuell, {} fehlgeschlagen"},
         {"all_up_to_date", "Alles aktuell: {} Mods"},
         {"stopped_at", "⛔ Gestoppt bei {}/{} MB"},
         {"parallel_downloads", "Gleichzeitige Downloads"},
         {"download_limit", "Max. Download MB/s"},
         {"parallel_invalid", "Gleichzeitige Downloads: \"{}\" ist kein Wert von 1 bis 6, es gilt 3"},
         {"limit_invalid", "Max. Download MB/s: \"{}\" ist keine Zahl ab 0, es gilt 0 (ohne Grenze)"},
         {"folder_in_use", "Der Mods-Ordner wird gerade von einem anderen Tillmesh-Fenster verwendet: {}"},
         {"game_running_title", "Spiel läuft"},
         {"game_running_question",
          "Das Spiel läuft und hält geladene Mods offen: sie können nicht ersetzt werden.\nTrotzdem weitermachen?"},
     }},
    {"en",
     {
         {"app_title", "LS25 Tillmesh"},
         {"ready", "Ready"},
         {"sync_start", "▶ Start Sync"},
         {"sync_stop", "⛔ Stop Sync"},
         {"settings", "Settings"},
         {"server_list", "Server List"},
         {"server_sync", "Server Synchronization"},
         {"current_download", "📦 Current Download"},
         {"total_progress", "📊 Total Progress"},
         {"select_server", "🚜 Select Server"},
         {"server_selected", "Server selected:"},
         {"saved", "Saved"},
         {"hashing_start", "🔄 Hashing started..."},
         {"hashing_done", "✅ Hashing done"},
         {"no_folder", "❌ No folder set"},
         {"missing_folder", "❌ Mods folder missing"},
         {"download_wait", "Waiting for download..."},
         {"select_folder", "Select folder"},
         {"server_loading", "Loading server..."},
         {"cache_loading", "Loading hash cache..."},
         {"cache_missing", "No hash cache found. Creating..."},
         {"sync_done", "DONE"},
         {"cleanup_title", "Cleanup"},
         {"cleanup_question", "{} mods are not on server.\nMove to backup?"},
         {"default_server", "Manual Server"},
         {"restart_info", "Settings saved. App will restart."},
         {"api_error", "No servers from API"},
         {"unknown_map", "Unknown map"},
         {"error", "Error"},
         {"server_reload_error", "Server reload error"},
         {"config_saved", "Configuration saved"},
         {"start_game", "Start Game"},
         {"game_starting", "The game is now starting."},
         {"game_exe", "Game executable"},
         {"select_game", "Select EXE"},
         {"game_not_found", "Game executable not found."},
         {"my_servers", "⭐ My Servers"},
         {"feed_address", "A server's feed address"},
         {"add_server", "➕ Add Server"},
         {"server_not_added", "Server not added: {}"},
         {"server_already_saved", "Server is already in the list"},
         {"remove_server", "🗑 Remove"},
         {"remove_server_question", "Remove server \"{}\" from \"My Servers\"?"},
         {"server_up_to_date", "✅ All up to date"},
         {"mods_to_load", "⬇ {} missing, {} outdated"},
         {"mods_in_backup", "♻ {} in backup"},
         {"server_offline", "⚠ offline: {}"},
         {"mod_count", "📦 {} mods"},
         {"download_restart", "{}: server cannot resume, downloading from the start"},
         {"sync_summary",
          "Summary: {} downloaded ({} MB in {} s, {} MB/s), {} from backup, {} to backup, {} up to date, "
          "{} failed"},
         {"all_up_to_date", "All up to date: {} mods"},
         {"stopped_at", "⛔ Stopped at {}/{} MB"},
         {"parallel_downloads", "Simultaneous downloads"},
         {"download_limit", "Max. download MB/s"},
         {"parallel_invalid", "Simultaneous downloads: \"{}\" is not a value from 1 to 6, using 3"},
         {"limit_invalid", "Max. download MB/s: \"{}\" is not a number of 0 or more, using 0 (no limit)"},
         {"folder_in_use", "The mods folder is in use by another Tillmesh window: {}"},
         {"game_running_title", "Game running"},
         {"game_running_question",
          "The game is running and holds its loaded mods open: they cannot be replaced.\nGo on anyway?"},
     }},
};

namespace {

// Fills the slots in a single pass over `text` and never searches what it has inserted, so a
// server name that itself contains "{}" stays as it is and takes no later argument. With too few
// arguments the remaining slots stay visible as "{}".
QString fill_slots(const QString& text, const QStringList& args)
{
    if (args.isEmpty())
        return text;
    QString out;
    qsizetype from = 0;
    for (const QString& arg : args) {
        const qsizetype slot = text.indexOf(u"{}"_s, from);
        // More arguments than slots: the rest are dropped.
        if (slot < 0)
            break;
        out += QStringView(text).sliced(from, slot - from);
        out += arg;
        // Continues behind the two characters of the slot. For "{}/{} MB" with 5 and 20 the slots
        // are found at 0 and 3, `from` goes to 2 and then 5, and the tail " MB" completes "5/20
        // MB".
        from = slot + 2;
    }
    out += QStringView(text).sliced(from);
    return out;
}

} // namespace

// The result points into `cfg`, so it is valid only while that document lives and is not changed.
// A "language" that is present but JSON null gives a pointer to that null, not nullptr.
const Json* language_of(const Json& cfg)
{
    if (!cfg.is_object())
        return nullptr;
    const auto it = cfg.find("language");
    return it == cfg.end() ? nullptr : &*it;
}

QString translate(const Json* language, std::string_view key, const QStringList& args)
{
    std::string_view code = "de";
    if (language) {
        // The type is tested first because get_ref() throws on a value that is not a string. The
        // comparison is exact: "EN" selects German.
        const bool english = language->is_string() && language->get_ref<const std::string&>() == "en";
        code = english ? "en" : "de";
    }
    // The result of find() needs no check against end(), as `code` is either "de" or "en" and LANG
    // holds both. A further language needs its map in LANG and a branch above.
    const TextMap& texts = LANG.find(code)->second;
    const auto entry = texts.find(key);
    // A string_view need not end in a NUL, so the key's length is passed along. A key without an
    // entry goes through fill_slots() like any wording.
    const QString text = entry == texts.end() ? QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))
                                              : QString::fromStdString(entry->second);
    return fill_slots(text, args);
}

// The variadic t() ends up here, because a non-template overload wins over a template when both
// fit a QStringList equally well.
QString t(const Settings& cfg, std::string_view key, const QStringList& args)
{
    // The copy has to stay in a local variable: translate() receives a pointer to it, and the lock
    // is already released by then.
    const std::optional<Json> language = cfg.value("language");
    return translate(language ? &*language : nullptr, key, args);
}

QString to_text(const QString& value)
{
    return value;
}

// Expects UTF-8; a null pointer gives an empty text.
QString to_text(const char* value)
{
    return QString::fromUtf8(value);
}

QString to_text(const std::string& value)
{
    return QString::fromStdString(value);
}

// Writes the fewest digits that read back as the same double, with a decimal point in every
// locale: 2.5 gives "2.5" and 12.0 gives "12", but 1.0 / 3 gives "0.3333333333333333". A caller
// that wants a fixed number of decimals formats the value first and passes the text.
QString to_text(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace tillmesh
