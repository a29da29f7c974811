/*
 * Shows the server directory as searchable cards and turns a picked server into the sync target.
 * build() creates the widgets first, with the loading line showing. set_serverlist() then reduces
 * the directory to rows_ with lower-cased search keys, and render_servers() filters these into
 * matches_. A list row leads through matches_ and rows_ back to its entry in serverlist_, which
 * bind_card() uses to fill a card. Picks from the cards and from the player's own servers meet in
 * pick(), which checks the entry, saves the settings and opens the sync view.
 */
#include "ui/serverlist_page.h"

#include "core/error.h"
#include "core/seam.h"
#include "core/settings.h"
#include "core/text_table.h"
#include "server/directory.h"
#include "ui/card_list_view.h"
#include "ui/error_report.h"
#include "ui/my_servers_section.h"
#include "ui/page_look.h"
#include "ui/qt_seam.h"
#include "ui/server_card.h"
#include "ui/server_search.h"
#include "ui/theme.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

#include <string>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// Whether an entry gets a card: an object whose "name" is text or absent (an absent name shows
// as empty text). Other entries are left out.
bool has_card(const Json& entry)
{
    if (!entry.is_object())
        return false;
    const auto it = entry.find("name");
    // A null name is neither absent nor text, so {"name": null} gets no card.
    return it == entry.end() || it->is_string();
}

// An absent name gives an empty text; such an entry can still be found by its id.
QString name_of(const Json& entry)
{
    const auto it = entry.find("name");
    return it != entry.end() && it->is_string() ? QString::fromStdString(it->get_ref<const std::string&>()) : QString();
}

// A map that is not text shows as its JSON text, so 7 reads "7". Absent, null and empty text all
// fall back to `unknown_map`.
QString map_line(const Json& entry, const QString& unknown_map)
{
    const auto it = entry.find("map");
    QString map;
    if (it != entry.end() && it->is_string())
        map = QString::fromStdString(it->get_ref<const std::string&>());
    else if (it != entry.end() && !it->is_null())
        map = QString::fromStdString(it->dump());
    return u"🗺 "_s + (map.isEmpty() ? unknown_map : map);
}

// The label starts hidden, because show_message() decides which message is visible. Plain text
// format keeps Qt from reading markup into the text.
QLabel* message_label(const QString& text, const QString& colour, const QString& object_name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(object_name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumHeight(28); // the look's standard label height
    set_text_color(label, colour);
    label->hide();
    return label;
}

} // namespace

// The initialisers read texts through ctx_, so the header must keep ctx_ declared before
// unknown_map_ and pick_text_. build() has to run before show_message(), which uses the labels and
// list_.
ServerListPage::ServerListPage(QWidget* serverlist_frame, PageContext& ctx)
    : QWidget(serverlist_frame), ctx_(ctx), unknown_map_(t(ctx_.cfg, "unknown_map")),
      pick_text_(t(ctx_.cfg, "select_server"))
{
    build();
    install_page(serverlist_frame, this);
    show_message(loading_label_);
}

ServerListPage::ServerListPage(QWidget* serverlist_frame, PageContext& ctx, Json serverlist)
    : ServerListPage(serverlist_frame, ctx)
{
    set_serverlist(std::make_shared<const Json>(std::move(serverlist)));
}

void ServerListPage::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    add_spaced(layout, make_heading(t(ctx_.cfg, "server_list"), this), {0, 20, 0, 20});

    // The player's own servers, above the directory.
    my_servers_ = new MyServersSection(ctx_, this);
    layout->addWidget(my_servers_);
    layout->addSpacing(15);
    // pick_saved() can throw Error, and an exception must not escape into Qt's signal delivery,
    // hence guarded().
    connect(my_servers_, &MyServersSection::pick_asked, this,
            [this](const QString& url, const QString& name) { guarded([&] { pick_saved(url, name); })(); });
    connect(my_servers_, &MyServersSection::name_learned, this, &ServerListPage::on_name_learned);

    search_ = new QLineEdit(this);
    search_->setObjectName(u"server_search"_s);
    search_->setPlaceholderText(u"🔎 Server suchen..."_s);
    add_spaced(layout, search_, {20, 0, 20, 10});

    // The scrollable area is one rounded panel, its scroll bar inside; the cards sit on it.
    QFrame* panel = make_panel(this, PANEL_DEPTH);
    panel->setObjectName(u"server_cards"_s);
    auto* panel_layout = new QVBoxLayout(panel);
    panel_layout->setContentsMargins(0, 0, 0, 0);
    panel_layout->setSpacing(0);
    loading_label_ = message_label(u"⏳ Serverliste wird geladen..."_s, u"white"_s, u"loading_label"_s, panel);
    api_error_label_ = message_label(t(ctx_.cfg, "api_error"), u"red"_s, u"api_error_label"_s, panel);
    no_hits_label_ = message_label(u"🔍 Keine Treffer"_s, u"gray"_s, u"no_hits_label"_s, panel);
    // Straight into the panel's layout: a hidden message takes no space, and a shown one stands
    // where the first card would.
    for (QLabel* message : {loading_label_, api_error_label_, no_hits_label_})
        panel_layout->addWidget(message);
    list_ = new CardListView(
        [this](QWidget* parent) {
            auto* card = new ServerCard(pick_text_, parent);
            // The card hands back the directory position that bind_card() gave it. It stays valid
            // because serverlist_ is never replaced once set.
            connect(card, &ServerCard::picked, this,
                    [this](std::size_t index) { guarded([this, index] { select_server((*serverlist_)[index]); })(); });
            return card;
        },
        [this](QWidget* card, int row) { bind_card(card, row); }, panel);
    list_->setObjectName(u"server_card_list"_s);
    panel_layout->addWidget(list_, 1);
    panel_layout->addStretch(0); // takes the space while a message line stands alone
    auto* scroll_box = new QVBoxLayout;
    scroll_box->setContentsMargins(15, 0, 15, 15); // the search field's 10 below is the space above
    scroll_box->addWidget(panel);
    layout->addLayout(scroll_box, 1);

    connect(search_, &QLineEdit::textChanged, this, [this] { on_search(); });
}

void ServerListPage::set_serverlist(std::shared_ptr<const Json> serverlist)
{
    if (serverlist_ != nullptr)
        return;
    // Null or a non-array becomes an empty array, not a null pointer: the directory then counts as
    // arrived, and the error line replaces the loading line.
    serverlist_ = serverlist != nullptr && serverlist->is_array() ? std::move(serverlist)
                                                                  : std::make_shared<const Json>(Json::array());
    rows_.reserve(serverlist_->size());
    for (std::size_t index = 0; index < serverlist_->size(); ++index) {
        const Json& entry = (*serverlist_)[index];
        // `index` keeps the directory position because skipped entries shift the rows: of
        // [{"name":"A"}, 5, {"name":"B"}], rows_ holds the indexes 0 and 2.
        if (has_card(entry))
            rows_.push_back({index, search_lower(name_of(entry)), search_lower(id_text(entry))});
    }
    // Text typed while the directory was loading takes effect here.
    on_search();
}

// At most one message shows at a time; nullptr matches none of them, so it hides all three and
// shows the cards.
void ServerListPage::show_message(QLabel* label)
{
    for (QLabel* message : {loading_label_, api_error_label_, no_hits_label_})
        message->setVisible(message == label);
    // A message line stands alone at the top of the area.
    list_->setVisible(label == nullptr);
}

void ServerListPage::render_servers(const QString& filter_text)
{
    if (serverlist_ == nullptr) {
        show_message(loading_label_);
        list_->set_row_count(0);
        return;
    }
    if (serverlist_->empty()) {
        show_message(api_error_label_);
        list_->set_row_count(0);
        return;
    }
    // The filter gets the same lower-casing as the keys, so a plain case-sensitive contains()
    // suffices. It is not trimmed: a lone space matches only texts that contain a space.
    const QString filter = search_lower(filter_text);
    matches_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        if (filter.isEmpty() || row.name_key.contains(filter) || row.id_key.contains(filter))
            matches_.push_back(std::uint32_t(i));
    }
    // A directory that has entries but none fit for a card also ends up here with "Keine Treffer",
    // even with an empty filter.
    show_message(matches_.empty() ? no_hits_label_ : nullptr);
    // The row count has to equal the size of matches_, since bind_card() uses the row as an index
    // into it without a check.
    list_->set_row_count(int(matches_.size()));
}

void ServerListPage::bind_card(QWidget* card, int row)
{
    // With names A and B at directory positions 0 and 2, the search "b" leaves matches_ = {1}, so
    // list row 0 leads to rows_[1] and its index 2.
    const std::size_t index = rows_[matches_[std::size_t(row)]].index;
    const Json& entry = (*serverlist_)[index];
    static_cast<ServerCard*>(card)->show_entry(index, name_of(entry), map_line(entry, unknown_map_));
}

void ServerListPage::on_search()
{
    render_servers(search_->text());
}

QStringList ServerListPage::matching_names() const
{
    QStringList names;
    if (serverlist_ == nullptr)
        return names;
    // Names come from the directory itself, as the keys in rows_ are lower-cased.
    for (const std::uint32_t match : matches_)
        names.append(name_of((*serverlist_)[rows_[match].index]));
    return names;
}

std::vector<ServerCard*> ServerListPage::cards_on_screen() const
{
    std::vector<ServerCard*> cards;
    for (const auto& [row, card] : list_->cards_on_screen())
        cards.push_back(static_cast<ServerCard*>(card));
    return cards;
}

void ServerListPage::select_server(const Json& server)
{
    pick(server, true);
}

void ServerListPage::pick_saved(const QString& modlist_url, const QString& name)
{
    // A saved server without a name yet goes by the sidebar's rule.
    QString shown = name;
    if (shown.isEmpty()) {
        // The lookup gets an object with just this address, so it is not answered from the server
        // currently configured.
        const Json cfg{{"modlist_url", modlist_url.toStdString()}};
        try {
            shown = serverlist_ != nullptr ? lookup_server_name(*serverlist_, cfg) : t(ctx_.cfg, "default_server");
        } catch (const Error&) {
            shown = t(ctx_.cfg, "default_server");
        }
    }
    // Passing false skips remember(), as the pick came from the player's own servers.
    pick(Json{{"name", shown.toStdString()}, {"modlist_url", modlist_url.toStdString()}}, false);
}

void ServerListPage::on_name_learned(const QString& modlist_url, const QString& name)
{
    // The sidebar names the configured server by the directory first; the feed's name stands in
    // where the directory has none.
    if (ctx_.cfg.text("modlist_url") != modlist_url)
        return;
    if (serverlist_ != nullptr) {
        try {
            // "Manueller Server" is the lookup result taken to mean that the directory has no
            // name; another result keeps the label as it is.
            if (lookup_server_name(*serverlist_, ctx_.cfg.snapshot()) != u"Manueller Server"_s)
                return;
        } catch (const Error&) {
            return;
        }
    }
    // Only the label changes; "server_name" in the settings is left alone.
    ctx_.set_server_label(name);
}

void ServerListPage::pick(const Json& server, bool save_server)
{
    const auto name_it = server.is_object() ? server.find("name") : server.end();
    // has_card() admits entries without a name, so clicking such a card ends in this error.
    if (!server.is_object() || name_it == server.end())
        throw Error(
            u"Der Server kann nicht gewählt werden: sein Eintrag im Serververzeichnis hat keinen Namen (\"name\")."_s);
    if (!name_it->is_string())
        throw Error(
            u"Der Server kann nicht gewählt werden: sein Name (\"name\") im Serververzeichnis ist kein Text."_s);
    const QString name = QString::fromStdString(name_it->get_ref<const std::string&>());
    ctx_.cfg.set("server_name", *name_it);

    const auto url_it = server.find("modlist_url");
    if (url_it == server.end())
        throw Error(
            u"Der Server \"%1\" kann nicht gewählt werden: sein Eintrag im Serververzeichnis hat keine Modliste (\"modlist_url\")."_s
                .arg(name));
    if (!url_it->is_string())
        throw Error(
            u"Der Server \"%1\" kann nicht gewählt werden: seine Modliste (\"modlist_url\") im Serververzeichnis ist kein Text."_s
                .arg(name));
    ctx_.cfg.set("modlist_url", *url_it);
    if (ctx_.settings_changed)
        ctx_.settings_changed(); // a later save on the settings page keeps the pick

    // If saving throws, the steps below are skipped: no log line, no remembered server and no
    // switch to the sync view.
    save_config(ctx_.cfg);
    set_server(name);
    log(ctx_.logbox, u"Server ausgewählt: "_s + name);
    if (save_server)
        my_servers_->remember(QString::fromStdString(url_it->get_ref<const std::string&>()), name);
    ctx_.show_sync();
}

} // namespace tillmesh
