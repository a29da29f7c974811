#pragma once

#include "core/json.h"
#include "ui/page_context.h"

#include <QString>
#include <QWidget>

#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tillmesh {

// The card of one directory entry (name, map line, pick button), as a child of `parent`, or
// nullptr when the entry gets no card (not an object, or its "name" is absent or not text). The
// caller connects the button (object name "select_server_button").
QFrame* make_server_card(const Json& entry, const QString& unknown_map, const QString& pick_text, QWidget* parent);

// The server list page: the directory fetched at start as searchable cards. `ctx` must outlive
// the page. The directory is kept for the life of the page and never fetched again.
class ServerListPage : public QWidget {
    Q_OBJECT

public:
    // Builds the page into `serverlist_frame` (adding a layout to the frame when it has none) and
    // renders it once with an empty filter.
    ServerListPage(QWidget* serverlist_frame, PageContext& ctx, Json serverlist);

    // Shows the cards of the entries whose name or id text contains `filter_text` (lower-cased by
    // the full Unicode rules), "🔍 Keine Treffer" when none does, or the API error line for an
    // empty directory.
    void render_servers(const QString& filter_text = {});
    // Renders with the current search text; called on every change of the search field.
    void on_search();
    // Makes `server` the sync target. Throws Error when the entry cannot be picked.
    void select_server(const Json& server);

    // For tests and the window.
    QLineEdit* search_field() const { return search_; }
    QWidget* cards_area() const { return content_; }

private:
    struct Card {
        std::size_t index;     // position in serverlist_
        std::size_t block;     // position in blocks_
        QString name_key;      // lower-cased name
        QString id_key;        // lower-cased id text
        QFrame* frame = nullptr;
    };

    void build_cards();

    PageContext& ctx_;
    Json serverlist_;
    std::vector<Card> cards_;
    // The cards sit in blocks of a few dozen, in list order: a widget among thousands of siblings
    // is slow to move and paint, and a block without a shown card is hidden as a whole.
    std::vector<QWidget*> blocks_;
    QLineEdit* search_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* content_layout_ = nullptr;
    QLabel* api_error_label_ = nullptr;
    QLabel* no_hits_label_ = nullptr;
};

} // namespace tillmesh
