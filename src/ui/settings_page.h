#pragma once

#include "core/json.h"
#include "ui/page_context.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

class QLineEdit;

namespace tillmesh {

// One row of the settings form: the settings key it edits and how its label is made.
struct FieldLabel {
    const char* key;
    const char* prefix;   // fixed text before the label ("" for none)
    const char* text_key; // text-table key of the label, or nullptr for a fixed label
    const char* fixed;    // the fixed label when text_key is nullptr
};

// The fields in form order (this is also the order in which save() writes them).
inline constexpr std::array<FieldLabel, 6> FIELD_LABELS{{
    {"ls25_folder", "", "ls25_folder", nullptr}, // no table entry: the label reads "ls25_folder"
    {"game_exe", "🎮 ", "game_exe", nullptr},
    {"modlist_url", "", nullptr, "🌐 Modliste (XML URL)"},
    {"language", "", nullptr, "🌍 Language (de/en)"},
    {"parallel_downloads", "", "parallel_downloads", nullptr},
    {"download_limit_mbs", "", "download_limit", nullptr},
}};

// The text a field shows when the settings do not hold its key: the download settings show their
// defaults ("3", "0"), the others are empty.
QString field_default(std::string_view key);

// The label text of a form row in the language of `cfg`.
QString field_label(const Settings& cfg, const FieldLabel& field);

// The settings page: the fields, their pickers and the save action. Built at start with the
// values loaded then; a field is refilled only when its setting changes elsewhere (a server pick),
// so what the user typed into the other fields stays. `ctx` must outlive the page.
class SettingsPage : public QWidget {
    Q_OBJECT

public:
    // Builds the page into `settings_frame` (adding a layout to the frame when it has none).
    SettingsPage(QWidget* settings_frame, PageContext& ctx);

    // The save action: copies the fields into the shared settings, writes the file, logs, hands
    // the server name lookup and the re-hash to the one save worker (save_lookups_waiting) and,
    // after a language change, asks for the restart. Returns without waiting for the directory. Throws Error when the settings file
    // cannot be written (the button's handler reports it); nothing is started then.
    void save();
    void select_folder(); // folder picker for the game folder field
    void select_game();   // executable picker for the game executable field
    // Refills each field whose setting no longer holds the value the field was last filled from
    // or saved as; the other fields keep what was typed.
    void show_changed_settings();

    // The text fields by settings key.
    std::map<std::string, QLineEdit*, std::less<>> entries;

    // Replaceable for tests. The pickers return an empty text when the user cancels. The "Info"
    // box after a language change goes through show_box (ui/message_box.h), errors of the save
    // button through report_error (ui/error_report.h).
    QString directory_url; // the directory endpoint; directory_endpoint() unless a test sets it
    std::function<QString(QWidget* parent)> pick_folder;
    std::function<QString(QWidget* parent, const QString& title)> pick_game;

private:
    PageContext& ctx_;
    std::map<std::string, QString, std::less<>> shown_; // by key: the setting's text the field last matched
};

// The settings page built into `settings_frame`; the returned page is a child of the frame.
SettingsPage* build_settings_page(QWidget* settings_frame, PageContext& ctx);

// The number of saves whose name lookup and re-hash wait for the save worker: 0 or 1. The worker
// serves one save at a time; a save made while it is busy takes the waiting place, and a save
// already waiting there is dropped (its lookup and re-hash would be overtaken by the newer ones).
std::size_t save_lookups_waiting();

// The server name after saving, as run on the save's worker: looks the settings snapshot `cfg`
// up in the directory at `directory_url` and shows the name with `set_server_label`; when the
// lookup fails, logs the reload error to `logbox` and sets the saved status. Never throws.
void name_server_after_save(const QString& directory_url, const std::function<void(const QString&)>& set_server_label,
                            LogSink& logbox, const Json& cfg);

// The re-hash after saving, as run on its worker thread: checks the mods folder below
// `game_folder`, refreshes the hash cache with status progress and logs re-hashed archives to
// `logbox`. Texts come from `cfg` (a settings snapshot). Never throws: failures become a status.
void run_hash(const QString& game_folder, LogSink& logbox, const Json& cfg);

} // namespace tillmesh
