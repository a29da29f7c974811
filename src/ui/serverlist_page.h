#pragma once

#include "core/json.h"
#include "ui/page_context.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;

namespace tillmesh {

class CardListView;
class MyServersSection;
class ServerCard;

// The server list page: the directory as searchable cards. `ctx` must outlive the page. Until the
// directory arrives (it is fetched once per start, on a worker) the page shows one loading line;
// then it is kept for the life of the page and never fetched again.
class ServerListPage : public QWidget {
    Q_OBJECT

public:
    // Builds the page into `serverlist_frame` (adding a layout to the frame when it has none),
    // showing "⏳ Serverliste wird geladen..." until set_serverlist().
    ServerListPage(QWidget* serverlist_frame, PageContext& ctx);
    // The same, with the directory at hand: renders it at once with an empty filter.
    ServerListPage(QWidget* serverlist_frame, PageContext& ctx, Json serverlist);

    // The directory has arrived (a JSON array; anything else counts as empty): renders it with
    // whatever is in the search field. Only the first call counts. UI thread.
    void set_serverlist(std::shared_ptr<const Json> serverlist);
    bool has_serverlist() const { return serverlist_ != nullptr; }

    // Lists the entries whose name or id text contains `filter_text` (lower-cased by the full
    // Unicode rules), "🔍 Keine Treffer" when none does, or the API error line for an empty
    // directory.
    void render_servers(const QString& filter_text = {});
    // Renders with the current search text; called on every change of the search field.
    void on_search();
    // Makes `server` the sync target and saves it among the player's servers. Throws Error when
    // the entry cannot be picked.
    void select_server(const Json& server);

    // For tests and the window.
    QLineEdit* search_field() const { return search_; }
    CardListView* card_list() const { return list_; }
    MyServersSection* my_servers() const { return my_servers_; }
    // The names of every matching entry, in list order (on screen or not).
    QStringList matching_names() const;
    // The cards that exist now, top to bottom.
    std::vector<ServerCard*> cards_on_screen() const;

private:
    // What the search needs of an entry, worked out once when the directory arrives.
    struct Row {
        std::size_t index; // position in the directory
        QString name_key;  // lower-cased name
        QString id_key;    // lower-cased id text
    };

    void build();
    void pick(const Json& server, bool save_server);
    void pick_saved(const QString& modlist_url, const QString& name);
    void on_name_learned(const QString& modlist_url, const QString& name);
    void bind_card(QWidget* card, int row);
    void show_message(QLabel* label);

    PageContext& ctx_;
    std::shared_ptr<const Json> serverlist_;
    std::vector<Row> rows_;
    std::vector<std::uint32_t> matches_; // positions in rows_, in list order
    QString unknown_map_;
    QString pick_text_;
    MyServersSection* my_servers_ = nullptr;
    QLineEdit* search_ = nullptr;
    CardListView* list_ = nullptr;
    QLabel* loading_label_ = nullptr;
    QLabel* api_error_label_ = nullptr;
    QLabel* no_hits_label_ = nullptr;
};

} // namespace tillmesh
