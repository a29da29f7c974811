#include "ui/serverlist_page.h"

#include "core/error.h"
#include "core/seam.h"
#include "core/settings.h"
#include "core/text_table.h"
#include "ui/error_report.h"
#include "ui/page_look.h"
#include "ui/qt_seam.h"
#include "ui/server_search.h"
#include "ui/theme.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <string>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// The entry's "name" when it is text, else nullptr (such entries get no card).
const std::string* name_of(const Json& entry)
{
    if (!entry.is_object())
        return nullptr;
    const auto it = entry.find("name");
    if (it == entry.end())
        return nullptr;
    return it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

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

QLabel* plain_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // directory texts are shown as they are, never as markup
    return label;
}

QLabel* message_label(const QString& text, const QString& colour, QWidget* parent)
{
    auto* label = plain_label(text, parent);
    label->setAlignment(Qt::AlignCenter);
    set_text_color(label, colour);
    label->setContentsMargins(0, 10, 0, 10); // with the area's own 10: 20 above and below
    label->hide();
    return label;
}

} // namespace

ServerListPage::ServerListPage(QWidget* serverlist_frame, PageContext& ctx, Json serverlist)
    : QWidget(serverlist_frame), ctx_(ctx),
      serverlist_(serverlist.is_array() ? std::move(serverlist) : Json::array())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    add_spaced(layout, make_heading(t(ctx_.cfg, "server_list"), this), {0, 20, 0, 20});

    search_ = new QLineEdit(this);
    search_->setPlaceholderText(u"🔎 Server suchen..."_s);
    add_spaced(layout, search_, {20, 0, 20, 10});

    // The scrollable area is one rounded panel, its scroll bar inside; the cards sit on it.
    scroll_ = new QScrollArea(this);
    set_frame_depth(scroll_, PANEL_DEPTH);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    content_->setObjectName(u"server_cards"_s);
    content_layout_ = new QVBoxLayout(content_);
    content_layout_->setContentsMargins(10, 10, 10, 10);
    content_layout_->setSpacing(20); // 10 below one card and 10 above the next
    api_error_label_ = message_label(t(ctx_.cfg, "api_error"), u"red"_s, content_);
    api_error_label_->setObjectName(u"api_error_label"_s);
    no_hits_label_ = message_label(u"🔍 Keine Treffer"_s, u"gray"_s, content_);
    no_hits_label_->setObjectName(u"no_hits_label"_s);
    content_layout_->addWidget(api_error_label_);
    content_layout_->addWidget(no_hits_label_);
    build_cards();
    content_layout_->addStretch(1);
    scroll_->setWidget(content_);
    auto* scroll_box = new QVBoxLayout;
    scroll_box->setContentsMargins(15, 15, 15, 15);
    scroll_box->addWidget(scroll_);
    layout->addLayout(scroll_box, 1);

    connect(search_, &QLineEdit::textChanged, this, [this] { on_search(); });

    install_page(serverlist_frame, this);
    render_servers();
}

QFrame* make_server_card(const Json& entry, const QString& unknown_map, const QString& pick_text, QWidget* parent)
{
    const std::string* name = name_of(entry);
    if (name == nullptr)
        return nullptr;

    QFrame* frame = make_panel(parent, CARD_DEPTH);
    frame->setObjectName(u"server_card"_s);
    auto* card = new QVBoxLayout(frame);
    card->setContentsMargins(0, 0, 15, 0);
    card->setSpacing(0);
    auto* name_label = plain_label(QString::fromStdString(*name), frame);
    name_label->setObjectName(u"server_name"_s);
    name_label->setFont(bold_arial(18));
    name_label->setContentsMargins(15, 10, 0, 0);
    name_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    card->addWidget(name_label);
    auto* map_label = plain_label(map_line(entry, unknown_map), frame);
    map_label->setObjectName(u"server_map"_s);
    map_label->setContentsMargins(15, 0, 0, 0);
    map_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    card->addWidget(map_label);
    card->addSpacing(10);
    auto* button = new QPushButton(pick_text, frame);
    button->setObjectName(u"select_server_button"_s);
    card->addWidget(button, 0, Qt::AlignRight);
    card->addSpacing(10);
    return frame;
}

void ServerListPage::build_cards()
{
    constexpr std::size_t CARDS_PER_BLOCK = 40;
    const QString unknown_map = t(ctx_.cfg, "unknown_map");
    const QString pick_text = t(ctx_.cfg, "select_server");
    cards_.reserve(serverlist_.size());
    QVBoxLayout* block_layout = nullptr;
    std::size_t in_block = CARDS_PER_BLOCK;
    for (std::size_t index = 0; index < serverlist_.size(); ++index) {
        const Json& entry = serverlist_[index];
        if (in_block == CARDS_PER_BLOCK) {
            auto* block = new QWidget(content_);
            block_layout = new QVBoxLayout(block);
            block_layout->setContentsMargins(0, 0, 0, 0);
            block_layout->setSpacing(20); // the same space as between blocks
            block->hide();
            content_layout_->addWidget(block);
            blocks_.push_back(block);
            in_block = 0;
        }
        QFrame* frame = make_server_card(entry, unknown_map, pick_text, blocks_.back());
        if (frame == nullptr)
            continue; // not an object, or no text "name": no card, and no failure
        connect(frame->findChild<QPushButton*>(u"select_server_button"_s), &QPushButton::clicked, this,
                guarded([this, index] { select_server(serverlist_[index]); }));
        frame->hide();
        block_layout->addWidget(frame);
        ++in_block;
        const QString name = frame->findChild<QLabel*>(u"server_name"_s)->text();
        cards_.push_back({index, blocks_.size() - 1, search_lower(name), search_lower(id_text(entry)), frame});
    }
}

void ServerListPage::render_servers(const QString& filter_text)
{
    // The cards are built once; a render shows exactly the matching ones, in list order, which
    // looks the same as building them anew.
    const QString filter = search_lower(filter_text);
    // Showing a child of a visible widget lays out that widget at once, so showing the cards one
    // by one in the visible area would lay it out once per card; the area is hidden meanwhile and
    // laid out once when it is shown again.
    const bool area_visible = content_->isVisibleTo(this);
    content_->hide();
    no_hits_label_->hide();
    if (serverlist_.empty()) {
        api_error_label_->show();
    } else {
        std::vector<int> shown_in_block(blocks_.size(), 0);
        int shown = 0;
        for (const Card& card : cards_) {
            const bool match = filter.isEmpty() || card.name_key.contains(filter) || card.id_key.contains(filter);
            card.frame->setVisible(match);
            shown_in_block[card.block] += match ? 1 : 0;
            shown += match ? 1 : 0;
        }
        for (std::size_t i = 0; i < blocks_.size(); ++i)
            blocks_[i]->setVisible(shown_in_block[i] > 0);
        no_hits_label_->setVisible(shown == 0);
    }
    content_->setVisible(area_visible);
    scroll_->verticalScrollBar()->setValue(0);
}

void ServerListPage::on_search()
{
    render_servers(search_->text());
}

void ServerListPage::select_server(const Json& server)
{
    const auto name_it = server.is_object() ? server.find("name") : server.end();
    if (!server.is_object() || name_it == server.end())
        throw Error(u"Der Server kann nicht gewählt werden: sein Eintrag im Serververzeichnis hat keinen Namen (\"name\")."_s);
    if (!name_it->is_string())
        throw Error(u"Der Server kann nicht gewählt werden: sein Name (\"name\") im Serververzeichnis ist kein Text."_s);
    const QString name = QString::fromStdString(name_it->get_ref<const std::string&>());
    ctx_.cfg.set("server_name", *name_it);

    const auto url_it = server.find("modlist_url");
    if (url_it == server.end())
        throw Error(u"Der Server \"%1\" kann nicht gewählt werden: sein Eintrag im Serververzeichnis hat keine Modliste (\"modlist_url\")."_s.arg(name));
    if (!url_it->is_string())
        throw Error(u"Der Server \"%1\" kann nicht gewählt werden: seine Modliste (\"modlist_url\") im Serververzeichnis ist kein Text."_s.arg(name));
    ctx_.cfg.set("modlist_url", *url_it);

    save_config(ctx_.cfg);
    set_server(name);
    log(ctx_.logbox, u"Server ausgewählt: "_s + name);
    ctx_.show_sync();
}

} // namespace tillmesh
