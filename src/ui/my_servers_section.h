#pragma once

// "⭐ Meine Server" on the server list page: one card per saved server (SERVERS_FILE) with what its
// feed tells and how ready the mods folder is for it, a field to add a server by its feed address,
// and the live refresh: the feeds are fetched when the section is shown and every
// FEED_REFRESH_INTERVAL while it is shown (a FeedRound, at most MAX_FEEDS_AT_A_TIME at once, off
// the UI thread), never while a sync run is active. Hiding the section stops the clock and calls
// the round off.

#include "core/json.h"
#include "inventory/readiness.h"
#include "server/server_feed.h"
#include "ui/page_context.h"
#include "ui/refresh_timer.h"
#include "ui/saved_server_card.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tillmesh {

class FeedRound;
struct FeedResult;
struct SectionMailbox;

class MyServersSection : public QWidget {
    Q_OBJECT

public:
    // Loads SERVERS_FILE (a file that cannot be read is reported on the log box and left as it
    // is: nothing is saved to it then) and adds the settings' `modlist_url` when it is missing.
    MyServersSection(PageContext& ctx, QWidget* parent);
    ~MyServersSection() override;

    // Replaces the refresh clock (tests fire it themselves). UI thread.
    void set_refresh_timer(std::unique_ptr<RefreshTimer> timer);
    RefreshTimer& refresh_timer() const { return *timer_; }

    // A server picked elsewhere (a directory card) is saved too, or its name brought up to date.
    void remember(const QString& modlist_url, const QString& name);
    // Starts a round of feed fetches unless one is under way, a sync run is active or there is no
    // saved server.
    void refresh();
    // Adds the address in the field: fetched once (on a worker), saved on success.
    void add_from_field();

    // For tests and the window.
    QLineEdit* address_field() const { return address_; }
    QPushButton* add_button() const { return add_; }
    QLabel* message_label() const { return message_; }
    std::vector<SavedServerCard*> cards() const;
    SavedServerCard* card_of(const QString& modlist_url) const;
    // True while a round of fetches has not handed on all its results.
    bool refreshing() const;
    // True while an added address is being fetched.
    bool adding() const { return add_pending_; }

Q_SIGNALS:
    // A card's pick button: the same pick as a directory card.
    void pick_asked(const QString& modlist_url, const QString& name);
    // A feed gave a saved server a new name.
    void name_learned(const QString& modlist_url, const QString& name);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QString url;
        QString saved_name;
        std::optional<ServerFeed> feed; // the last good facts (without the mod list)
        std::optional<Readiness> readiness;
        QString failure; // not empty: the last fetch failed
        bool pending = false;
        std::optional<qint64> answer_ms; // how long its last answer took (this session)
        std::optional<bool> answered;    // whether its feed answered when last asked
        SavedServerCard* card = nullptr;
    };

    Entry* entry_of(const QString& url);
    void add_entry(const QString& url, const QString& name, std::optional<bool> answered = std::nullopt);
    void take_result(Entry& entry, FeedResult result);
    void on_round_result(int round, FeedResult result);
    void on_round_finished(int round);
    void on_added(const QString& url, FeedResult result);
    void ask_remove(const QString& url);
    void call_off_round();
    void show_entry(const Entry& entry);
    SavedCardTexts texts_of(const Entry& entry) const;
    void show_message(const QString& text);
    void save_or_throw();
    void after_cards_changed();
    void fit_area();

    PageContext& ctx_;
    Json document_;
    QString file_error_; // not empty: SERVERS_FILE cannot be read and is left alone
    std::vector<Entry> entries_;
    std::unique_ptr<RefreshTimer> timer_;
    std::shared_ptr<SectionMailbox> mailbox_;
    std::shared_ptr<FeedRound> round_;
    int round_id_ = 0;
    bool round_done_ = true; // the last round has handed on everything
    std::shared_ptr<std::atomic<bool>> add_stop_;
    bool add_pending_ = false;

    QLineEdit* address_ = nullptr;
    QPushButton* add_ = nullptr;
    QLabel* message_ = nullptr;
    QScrollArea* area_ = nullptr;
    QWidget* area_content_ = nullptr;
    QVBoxLayout* cards_layout_ = nullptr;
};

} // namespace tillmesh
