/*
 * Shows the player's saved servers as cards and asks the servers for their feeds while the section
 * is visible. The saved document and the list of entries, each with its card, are kept in step: a
 * change goes into the document, is saved, and only then adds or removes a card. Showing the
 * section starts a timer and a round of requests; hiding it stops both. Workers send results
 * through a mailbox to the UI thread, where the round's number tells current results from late
 * ones. When the saved file could not be read, the stored error blocks every write to it.
 */
#include "ui/my_servers_section.h"

#include "core/error.h"
#include "core/saved_servers.h"
#include "core/seam.h"
#include "core/text_table.h"
#include "core/worker.h"
#include "server/feed_round.h"
#include "server/http_get.h"
#include "sync/sync_run.h"
#include "ui/error_report.h"
#include "ui/message_box.h"
#include "ui/page_look.h"
#include "ui/qt_seam.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <numeric>

using namespace Qt::StringLiterals;

namespace tillmesh {

// Hands work from a worker to the section on the UI thread; after close() nothing more arrives
// (what was posted before goes with the section's own events when it is deleted).
struct SectionMailbox {
    std::mutex mutex;
    MyServersSection* section = nullptr;

    // The lock is held from the null check until the event is posted. close() takes the same lock,
    // so the section's destructor cannot run past it between the two steps.
    void post(std::function<void(MyServersSection&)> work)
    {
        std::lock_guard lock(mutex);
        if (section == nullptr)
            return;
        // The work runs later from the event loop of the section's thread, without the mutex, so
        // it may post again itself.
        QMetaObject::invokeMethod(
            section, [target = section, work = std::move(work)] { work(*target); }, Qt::QueuedConnection);
    }
    void close()
    {
        std::lock_guard lock(mutex);
        section = nullptr;
    }
};

namespace {

// The most of the page's height the cards take before they scroll.
constexpr double MAX_SHARE = 0.4;

// A scroll area that asks for the height of its cards (fit_area() sets it as the maximum);
// QScrollArea's own hint keeps the size its content had when first asked.
class FittingScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Until fit_area() has run, the maximum is Qt's very large default; the constructor's last
    // step sets a real one before the area is shown.
    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), maximumHeight()}; }
};

// How a round orders the servers: those that answered last time first (quickest first, as far as
// this session knows), then those not known yet, then those that failed (the file remembers
// which across starts), so that slow or silent servers hold no place while others could answer.
int order_group(const std::optional<bool>& answered)
{
    // Not known gives 1, answered 0 and failed 2; the lower number is asked first.
    return !answered ? 1 : *answered ? 0 : 2;
}

} // namespace

// Builds the widgets, then reads the saved servers and makes their cards. No server is asked here;
// the first round starts in showEvent().
MyServersSection::MyServersSection(PageContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), timer_(make_refresh_timer(FEED_REFRESH_INTERVAL, this)),
      mailbox_(std::make_shared<SectionMailbox>())
{
    setObjectName(u"my_servers_section"_s);
    // Set without the lock, since no worker has a copy of the mailbox yet.
    mailbox_->section = this;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* heading = new QLabel(t(ctx_.cfg, "my_servers"), this);
    heading->setObjectName(u"my_servers_heading"_s);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(bold_arial(18));
    add_spaced(layout, heading, {20, 0, 20, 8});

    auto* add_row = new QHBoxLayout;
    add_row->setContentsMargins(20, 0, 20, 0);
    add_row->setSpacing(10);
    address_ = new QLineEdit(this);
    address_->setObjectName(u"feed_address_field"_s);
    address_->setPlaceholderText(t(ctx_.cfg, "feed_address"));
    address_->setAccessibleName(t(ctx_.cfg, "feed_address"));
    add_row->addWidget(address_, 1);
    add_ = new QPushButton(t(ctx_.cfg, "add_server"), this);
    add_->setObjectName(u"add_server_button"_s);
    add_row->addWidget(add_);
    layout->addLayout(add_row);

    message_ = new QLabel(this);
    message_->setObjectName(u"add_server_message"_s);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->hide();
    add_spaced(layout, message_, {20, 6, 20, 0});

    area_ = new FittingScrollArea(this);
    area_->setObjectName(u"my_servers_area"_s);
    area_->setWidgetResizable(true);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setFocusPolicy(Qt::NoFocus); // Tab goes from card to card, not to the area itself
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_content_ = new QWidget(area_);
    area_content_->setObjectName(u"my_servers_cards"_s);
    cards_layout_ = new QVBoxLayout(area_content_);
    cards_layout_->setContentsMargins(0, 0, 0, 0);
    cards_layout_->setSpacing(10);
    // Keeps the cards at the top. It must stay the last item, because add_entry() inserts each
    // card just before it.
    cards_layout_->addStretch(1);
    area_->setWidget(area_content_);
    // When a card's texts change its size, this widget gets a LayoutRequest, and eventFilter()
    // fits the area again.
    area_content_->installEventFilter(this);
    if (parent != nullptr)
        parent->installEventFilter(this); // the page's height bounds the area
    add_spaced(layout, area_, {20, 10, 20, 0});

    connect(add_, &QPushButton::clicked, this, guarded([this] { add_from_field(); }));
    connect(address_, &QLineEdit::returnPressed, this, guarded([this] { add_from_field(); }));

    try {
        document_ = load_saved_servers();
    } catch (const std::exception& error) {
        // Kept as it is: the player may mend it; nothing is written over it.
        file_error_ = error_text(error);
        // Gives the later lookups an object to work on. It is never saved, because file_error_
        // stays set.
        document_ = Json::object();
        log(ctx_.logbox, file_error_);
    }
    if (file_error_.isEmpty()) {
        // The mod list address from the settings joins the saved servers at start. If saving
        // fails, the error is only logged and the server still gets its card from the document in
        // memory.
        const QString configured = ctx_.cfg.text("modlist_url").value_or(QString()).trimmed();
        if (!configured.isEmpty() && add_saved_server(document_, configured, QString())) {
            try {
                save_saved_servers(document_);
            } catch (const std::exception& error) {
                log(ctx_.logbox, error_text(error));
            }
        }
    }
    for (const SavedServer& server : saved_server_list(document_))
        add_entry(server.modlist_url, server.name, server.answered);
    // Once after the loop is enough: the height and the Tab order depend on the whole list.
    after_cards_changed();
}

// The mailbox closes first, so that whatever the workers still report is dropped. Then the round
// and a pending add are told to stop; the worker shares ownership of the stop flag, so the flag
// outlives the section if need be.
MyServersSection::~MyServersSection()
{
    mailbox_->close();
    if (round_)
        round_->call_off();
    if (add_stop_)
        add_stop_->store(true);
}

// Carries the running state over to the new timer. If the old one was stopped, the new one waits
// for showEvent() to start it. `timer` must not be null.
void MyServersSection::set_refresh_timer(std::unique_ptr<RefreshTimer> timer)
{
    const bool was_active = timer_->active();
    timer_->stop();
    timer_ = std::move(timer);
    if (was_active)
        timer_->start([this] { refresh(); });
}

// In the order shown, since add_entry() appends to the entries and to the layout alike. A pointer
// is valid until its card is removed.
std::vector<SavedServerCard*> MyServersSection::cards() const
{
    std::vector<SavedServerCard*> cards;
    for (const Entry& entry : entries_)
        cards.push_back(entry.card);
    return cards;
}

SavedServerCard* MyServersSection::card_of(const QString& modlist_url) const
{
    for (const Entry& entry : entries_)
        if (entry.url == modlist_url)
            return entry.card;
    return nullptr;
}

// Compares the address exactly and gives null if there is none. The pointer goes into entries_, so
// do not keep it while entries are added or removed.
MyServersSection::Entry* MyServersSection::entry_of(const QString& url)
{
    for (Entry& entry : entries_)
        if (entry.url == url)
            return &entry;
    return nullptr;
}

// round_ stays set after a round has ended, until the next refresh() clears it, so round_done_ is
// needed as well.
bool MyServersSection::refreshing() const
{
    return round_ != nullptr && !round_done_;
}

// Makes only the entry and its card: the server must already be in document_, and the caller runs
// after_cards_changed() when its changes are complete.
void MyServersSection::add_entry(const QString& url, const QString& name, std::optional<bool> answered)
{
    Entry entry;
    entry.url = url;
    entry.saved_name = name;
    entry.answered = answered;
    entry.card = new SavedServerCard(t(ctx_.cfg, "select_server"), t(ctx_.cfg, "remove_server"), area_content_);
    cards_layout_->insertWidget(cards_layout_->count() - 1, entry.card); // before the stretch
    // Captures the address and not the entry, whose place in memory changes as the list grows or
    // shrinks.
    connect(entry.card, &SavedServerCard::picked, this, [this, url] {
        // The name from the feed wins over the saved one; with neither, the signal carries an
        // empty name.
        if (const Entry* picked = entry_of(url))
            Q_EMIT pick_asked(url, picked->feed && picked->feed->name ? *picked->feed->name : picked->saved_name);
    });
    connect(entry.card, &SavedServerCard::remove_asked, this, guarded([this, url] { ask_remove(url); }));
    entries_.push_back(std::move(entry));
    show_entry(entries_.back());
}

// Each part has an order of preference. The name comes from the feed, then the file, then the
// address; the state shows waiting before failure, and failure before the count of mods.
SavedCardTexts MyServersSection::texts_of(const Entry& entry) const
{
    SavedCardTexts texts;
    if (entry.feed && entry.feed->name)
        texts.name = *entry.feed->name;
    else if (!entry.saved_name.isEmpty())
        texts.name = entry.saved_name;
    else
        texts.name = entry.url;

    // The feed is the last one that arrived. take_result() keeps it when a later request fails, so
    // an offline card still shows these facts.
    if (entry.feed) {
        QStringList facts;
        if (entry.feed->map)
            facts.append(u"🗺 "_s + *entry.feed->map);
        // Needs both numbers: 12 players and a capacity of 32 give 12/32, and with one of them
        // missing the fact is left out.
        if (entry.feed->players_used && entry.feed->capacity)
            facts.append(u"👥 %1/%2"_s.arg(*entry.feed->players_used).arg(*entry.feed->capacity));
        if (entry.feed->mod_count)
            facts.append(t(ctx_.cfg, "mod_count", *entry.feed->mod_count));
        texts.facts = facts.join(u"    "_s);
    }

    // Tested first because an earlier failure or readiness stays in the entry while the server is
    // asked again.
    if (entry.pending) {
        texts.state = u"⏳"_s;
    } else if (!entry.failure.isEmpty()) {
        texts.state = t(ctx_.cfg, "server_offline", entry.failure);
        texts.offline = true;
    } else if (entry.readiness) {
        const Readiness& r = *entry.readiness;
        texts.state =
            r.up_to_date() ? t(ctx_.cfg, "server_up_to_date") : t(ctx_.cfg, "mods_to_load", r.missing, r.outdated);
        if (r.in_backup > 0)
            texts.state += u"    "_s + t(ctx_.cfg, "mods_in_backup", r.in_backup);
    }
    return texts;
}

// Call after each change to an entry, as the card does not follow it by itself. The tooltip keeps
// the address in reach when a name is shown in its place.
void MyServersSection::show_entry(const Entry& entry)
{
    entry.card->show_texts(texts_of(entry));
    entry.card->setToolTip(entry.url);
}

// Only listens: the base class's result lets the event go on to its widget. At a Resize event the
// parent already has its new height, so fit_area() can read it.
bool MyServersSection::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == area_content_ && event->type() == QEvent::LayoutRequest)
        || (watched == parentWidget() && event->type() == QEvent::Resize))
        fit_area();
    return QWidget::eventFilter(watched, event);
}

void MyServersSection::fit_area()
{
    // The area is as tall as its cards, so that it never shows empty space, but takes at most
    // MAX_SHARE of the page (never less than one card and a half), so that the directory below keeps
    // its room; beyond that it scrolls.
    const int content = cards_layout_->sizeHint().height() + 2 * area_->frameWidth();
    const int one_card = entries_.empty() ? 0 : entries_.front().card->sizeHint().height();
    // The smaller of the two, so that a single card 80 pixels high asks for 80 and not for 120.
    const int least = std::min(content, one_card + one_card / 2);
    const int share = parentWidget() != nullptr ? int(double(parentWidget()->height()) * MAX_SHARE) : content;
    // With cards of 80 pixels, 600 in all, a page of 500 allows 200, so the area is at most 200
    // high and at least 120. On a page of 200 the share is only 80, and the least height of 120
    // wins.
    area_->setMaximumHeight(std::max(least, std::min(content, share)));
    area_->setMinimumHeight(least);
    // Makes the layout ask for sizeHint() again, which returns the new maximum.
    area_->updateGeometry();
}

// Call when entries_ and the cards in the layout agree again after an addition or removal.
void MyServersSection::after_cards_changed()
{
    area_->setVisible(!entries_.empty());
    fit_area();
    // Tab goes from the field through the cards in their order, pick before remove.
    QWidget* previous = add_;
    // Each call puts the second widget right after the first, so the chain is built from the
    // front. Two cards give: add button, pick 1, remove 1, pick 2, remove 2.
    for (const Entry& entry : entries_) {
        setTabOrder(previous, entry.card->pick_button());
        setTabOrder(entry.card->pick_button(), entry.card->remove_button());
        previous = entry.card->remove_button();
    }
}

// With an unreadable file this throws the error kept from the start and writes nothing. The change
// in document_ has been made by then, so a caller that adds or removes a server takes it back.
void MyServersSection::save_or_throw()
{
    if (!file_error_.isEmpty())
        throw Error(file_error_);
    save_saved_servers(document_);
}

void MyServersSection::show_message(const QString& text)
{
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
}

// Saves a server without asking it first. A known address only gets a new name, and an empty name
// changes nothing; a new address gets a card whose answer is not known yet. Errors go to the log
// and not to the message line.
void MyServersSection::remember(const QString& modlist_url, const QString& name)
{
    if (!file_error_.isEmpty())
        return; // reported at start; the file stays as it is
    try {
        if (Entry* entry = entry_of(modlist_url)) {
            if (!name.isEmpty() && rename_saved_server(document_, modlist_url, name)) {
                save_or_throw();
                entry->saved_name = name;
                show_entry(*entry);
            }
            return;
        }
        add_saved_server(document_, modlist_url, name);
        try {
            save_or_throw();
        } catch (...) {
            // Otherwise the document would hold a server without a card, and the next successful
            // save would write it.
            remove_saved_server(document_, modlist_url);
            throw;
        }
        add_entry(modlist_url, name);
        after_cards_changed();
    } catch (const std::exception& error) {
        log(ctx_.logbox, t(ctx_.cfg, "server_not_added", error_text(error)));
    }
}

// What can be refused without a request is refused first: a second press while one add is pending,
// an address that cannot be requested, a server already saved, an unreadable file. Then a worker
// fetches the feed, and on_added() saves the server only if that worked.
void MyServersSection::add_from_field()
{
    if (add_pending_)
        return;
    const QString url = address_->text().trimmed();
    try {
        // Called only for the exception it throws on an address that cannot be used.
        requestable_url(url);
    } catch (const Error& error) {
        show_message(t(ctx_.cfg, "server_not_added", error.text()));
        return;
    }
    if (has_saved_server(document_, url)) {
        show_message(t(ctx_.cfg, "server_already_saved"));
        return;
    }
    if (!file_error_.isEmpty()) {
        show_message(t(ctx_.cfg, "server_not_added", file_error_));
        return;
    }
    add_pending_ = true;
    add_->setEnabled(false);
    show_message(u"⏳"_s);
    // A new flag for each attempt, shared with the worker; the destructor raises it to end the
    // fetch early.
    add_stop_ = std::make_shared<std::atomic<bool>>(false);
    // The worker gets the address by value and the mailbox and flag as shared pointers, but not
    // `this`, since the section may be gone before the fetch ends.
    start_worker([mailbox = mailbox_, stop = add_stop_, url] {
        FeedResult result = fetch_feed_result(url, stop.get());
        mailbox->post([url, result = std::move(result)](MyServersSection& section) mutable {
            guarded([&] { section.on_added(url, std::move(result)); })();
        });
    });
}

void MyServersSection::on_added(const QString& url, FeedResult result)
{
    // Reset before any check, so that each way out leaves the field ready for another try. The
    // typed address is cleared only on success and can be corrected after a failure.
    add_pending_ = false;
    add_->setEnabled(true);
    add_stop_.reset();
    if (!result.feed) {
        show_message(t(ctx_.cfg, "server_not_added", result.failure));
        return;
    }
    if (has_saved_server(document_, url)) { // saved meanwhile (a directory pick)
        show_message(t(ctx_.cfg, "server_already_saved"));
        return;
    }
    const QString name = result.feed->name.value_or(QString());
    add_saved_server(document_, url, name);
    try {
        save_or_throw();
    } catch (const std::exception& error) {
        remove_saved_server(document_, url);
        show_message(t(ctx_.cfg, "server_not_added", error_text(error)));
        return;
    }
    add_entry(url, name);
    // The entry was just made with the feed's own name, so this is no rename and name_learned is
    // not sent. It runs before after_cards_changed(), so that the height is measured with the
    // card's final texts.
    take_result(entries_.back(), std::move(result));
    after_cards_changed();
    address_->clear();
    show_message({});
}

void MyServersSection::ask_remove(const QString& url)
{
    const Entry* entry = entry_of(url);
    if (entry == nullptr)
        return;
    // The modal box runs an event loop, so the entries may change while it is open. `entry` is not
    // used after it; the card is looked up again by address below.
    if (!show_box(BoxKind::question, t(ctx_.cfg, "remove_server"),
                  t(ctx_.cfg, "remove_server_question", texts_of(*entry).name), this))
        return;
    // A copy of the whole document, because adding the server again would bring back only its
    // address and name.
    Json before = document_;
    remove_saved_server(document_, url);
    try {
        save_or_throw();
    } catch (...) {
        document_ = std::move(before);
        throw; // the button's handler reports it; the card stays
    }
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.url == url; });
    if (it == entries_.end())
        return;
    SavedServerCard* card = it->card;
    entries_.erase(it);
    cards_layout_->removeWidget(card);
    card->hide();
    // This runs inside a signal of the card itself, so the card may only be deleted once control
    // is back in the event loop. The handler that holds `url` lives until then too.
    card->deleteLater();
    after_cards_changed();
}

// Asks at once and does not wait for the first interval. Show events can come again while the
// timer runs, so it is started only when stopped; refresh() itself ignores a call during a round.
void MyServersSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!timer_->active())
        timer_->start([this] { refresh(); });
    refresh();
}

void MyServersSection::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_->stop();
    call_off_round();
}

// For a round that is no longer wanted. With round_ empty, refreshing() is false and the next
// refresh() can start at once.
void MyServersSection::call_off_round()
{
    if (!round_)
        return;
    round_->call_off();
    round_.reset();
    // Results already on their way carry the old number and are ignored. The old round's finish is
    // ignored as well, so the waiting marks have to be cleared here.
    ++round_id_;
    for (Entry& entry : entries_) {
        if (entry.pending) {
            entry.pending = false;
            show_entry(entry);
        }
    }
}

void MyServersSection::refresh()
{
    if (refreshing())
        return;
    round_.reset(); // the last one has ended
    if (entries_.empty() || sync_active())
        return;
    // Sorts indices and not the entries, so the cards keep their places on the page.
    std::vector<std::size_t> order(entries_.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
        const Entry& x = entries_[a];
        const Entry& y = entries_[b];
        const int gx = order_group(x.answered);
        const int gy = order_group(y.answered);
        if (gx != gy)
            return gx < gy;
        constexpr qint64 UNKNOWN = std::numeric_limits<qint64>::max();
        // A server known to answer but not timed in this session comes last in its group. With A
        // failed, B unknown, C at 300 ms and D at 80 ms, the order is D, C, B, A; equal servers
        // keep the order of their cards.
        return gx == 0 && x.answer_ms.value_or(UNKNOWN) < y.answer_ms.value_or(UNKNOWN);
    });
    QStringList urls;
    for (const std::size_t index : order) {
        Entry& entry = entries_[index];
        urls.append(entry.url);
        entry.pending = true;
        show_entry(entry);
    }
    // Each callback carries this number, which is how the handlers tell this round from one called
    // off.
    const int round = ++round_id_;
    round_done_ = false;
    round_ = start_feed_round(
        urls,
        [mailbox = mailbox_, round](FeedResult result) {
            mailbox->post([round, result = std::move(result)](MyServersSection& section) mutable {
                guarded([&] { section.on_round_result(round, std::move(result)); })();
            });
        },
        [] { return !sync_active(); },
        // After the last result: whatever the round did not get to (a sync began) waits no more.
        [mailbox = mailbox_, round] {
            mailbox->post([round](MyServersSection& section) { section.on_round_finished(round); });
        });
}

void MyServersSection::on_round_finished(int round)
{
    if (round != round_id_)
        return;
    round_done_ = true;
    for (Entry& entry : entries_) {
        if (entry.pending) {
            entry.pending = false;
            show_entry(entry);
        }
    }
}

void MyServersSection::on_round_result(int round, FeedResult result)
{
    if (round != round_id_)
        return; // a round called off
    // Found by address and not by position, as cards may have been added or removed since the
    // round began.
    Entry* entry = entry_of(result.url);
    if (entry == nullptr)
        return; // removed meanwhile
    take_result(*entry, std::move(result));
}

// Takes a result for both a round and a new server. A failure leaves the old feed and readiness in
// place and only sets the failure text, which texts_of() prefers.
void MyServersSection::take_result(Entry& entry, FeedResult result)
{
    entry.pending = false;
    entry.answered = result.feed.has_value();
    bool renamed = false;
    if (result.feed) {
        // The readiness comes with the result, so the full mod list is not needed for the card and
        // is not kept for each server.
        result.feed->mods = {}; // only the counts are kept
        entry.feed = std::move(result.feed);
        entry.readiness = result.readiness;
        entry.failure.clear();
        entry.answer_ms = result.elapsed_ms;
        renamed = entry.feed->name && *entry.feed->name != entry.saved_name;
        if (renamed)
            entry.saved_name = *entry.feed->name;
    } else {
        // The text must not be empty, because texts_of() takes an empty failure for none.
        entry.failure = result.failure.isEmpty() ? u"?"_s : result.failure;
        entry.answer_ms.reset();
    }
    show_entry(entry);
    if (!file_error_.isEmpty())
        return; // the file is left as it is
    // Copies, because the receivers of name_learned may change the entries.
    const QString url = entry.url;
    const QString name = entry.saved_name;
    // The single | runs both updates; with || a successful rename would skip recording the answer.
    const bool changed = (renamed && rename_saved_server(document_, url, name))
        | set_saved_server_answered(document_, url, *entry.answered);
    // A round that brings the same names and answers as before does not write the file. If saving
    // fails, the card still shows the new result and the error is logged.
    if (changed) {
        try {
            save_or_throw();
        } catch (const std::exception& error) {
            log(ctx_.logbox, error_text(error));
        }
    }
    if (renamed)
        Q_EMIT name_learned(url, name); // `entry` may be gone after this
}

} // namespace tillmesh
