// "⭐ Meine Server" on the server list page against loopback feeds: one that answers, one that is
// refused, one held until the test lets it answer; adding, removing, picking, the refresh driven
// by the test's own clock, the saved servers file, and the sidebar's name.

#include "core/json_file.h"
#include "core/saved_servers.h"
#include "core/settings.h"
#include "core/worker.h"
#include "inventory/backup_cache.h"
#include "inventory/hash_cache.h"
#include "loopback_server.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/held_feed.h"
#include "support/network.h"
#include "support/recording.h"
#include "support/test_main.h"
#include "support/working_folder.h"
#include "sync/sync_run.h"
#include "ui/my_servers_section.h"
#include "ui/page_context.h"
#include "ui/refresh_timer.h"
#include "ui/saved_server_card.h"
#include "ui/server_card.h"
#include "ui/serverlist_page.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using tillmesh::test::EVENT_TIMEOUT_MS;
using tillmesh::test::feed_document;
using tillmesh::test::HeldFeed;

namespace {

// The hashes are just four distinct values of 32 characters; the tests rely on which of them are
// equal, not on any real file content.
const QString HASH_A = u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_s;
const QString HASH_B = u"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"_s;
const QString HASH_C = u"cccccccccccccccccccccccccccccccc"_s;
const QString HASH_D = u"dddddddddddddddddddddddddddddddd"_s;
// The tests register their routes without the query, while the saved address carries it.
const QString FEED_PATH = u"/feed/dedicated-server-stats.xml?code=live"_s;

// The refresh clock of the tests: ticks only when the test fires it.
class ManualTimer final : public RefreshTimer {
public:
    // Starting again replaces the earlier tick function and makes the clock active once more.
    void start(std::function<void()> tick) override
    {
        tick_ = std::move(tick);
        active_ = true;
    }
    void stop() override { active_ = false; }
    bool active() const override { return active_; }
    void fire()
    {
        // Before the first start tick_ is empty, and calling it would throw. After stop() it is
        // still set, so active_ is what keeps a stopped clock quiet.
        if (active_ && tick_)
            tick_();
    }

private:
    std::function<void()> tick_;
    bool active_ = false;
};

// Together with the Fixture's two caches this gives 4 mods: C and D are missing (2), B is outdated
// (1), and C alone can come from the backup (1).
QByteArray live_feed(const QString& name)
{
    // A is up to date, B outdated, C missing but in the backup, D missing.
    return feed_document(name, u"Nordfeld"_s, 16, 3,
                         {{u"FS25_A"_s, HASH_A}, {u"FS25_B"_s, HASH_B}, {u"FS25_C"_s, HASH_C}, {u"FS25_D"_s, HASH_D}});
}

// The page with three saved servers: live (a loopback server), refused, held (configured in the
// settings, not yet named).
struct Fixture {
    // The working folder is entered by a member, so the relative file names in the body already
    // lead into the temporary folder. The files are written before the page is built because the
    // page reads them while it is being constructed.
    explicit Fixture(Json settings = Json::object(), const QByteArray& servers_file = {})
        : held(feed_document(u"Hof Gehalten"_s, u"Südhang"_s, 8, 1, {{u"FS25_A"_s, HASH_A}})),
          refused_url(u"http://127.0.0.1:%1/feed/dedicated-server-stats.xml?code=x"_s.arg(test::refused_port()))
    {
        live.route("/feed/dedicated-server-stats.xml",
                   loopback::Response::text(200, live_feed(u"Hof Live"_s), "text/xml"));
        // B is cached under HASH_A while the feed asks for HASH_B, which makes it outdated; A
        // matches.
        save_json(QString::fromLatin1(HASH_CACHE_FILE),
                  Json{{"FS25_A", make_hash_cache_entry(HASH_A, 10, 1.5)},
                       {"FS25_B", make_hash_cache_entry(HASH_A, 10, 1.5)}});
        // D lies in the backup with the wrong hash. It must not count as restorable, so the
        // expected text says 1 in the backup and not 2.
        save_json(QString::fromLatin1(BACKUP_HASH_CACHE_FILE),
                  Json{{"FS25_C", make_hash_cache_entry(HASH_C, 10, 1.5)},
                       {"FS25_D", make_hash_cache_entry(HASH_A, 10, 1.5)}});
        // A null array, the default, asks for the three standard servers. Any other content is
        // written to the file as it is, even if it is damaged.
        if (servers_file.isNull()) {
            Json servers = Json::object();
            // The saved name differs from the feed's "Hof Live", so a test can see when the feed's
            // name takes over.
            add_saved_server(servers, live_url(), u"Alt-Name"_s);
            add_saved_server(servers, refused_url, u"Nachbar"_s);
            add_saved_server(servers, held.url(), QString());
            save_saved_servers(servers);
        } else {
            test::write_file(QString::fromLatin1(SERVERS_FILE), servers_file);
        }
        // The page adds a configured address that is not yet saved. The held server is in the
        // standard list already, so the default leaves it at three cards.
        if (!settings.contains("modlist_url"))
            settings["modlist_url"] = held.url().toStdString();
        cfg = std::make_unique<Settings>(std::move(settings));
        // The callbacks capture this, so a Fixture must stay where it was built.
        ctx = std::make_unique<PageContext>(PageContext{
            *cfg, logbox, [this] { ++sync_shown; }, [this](const QString& text) { labels.append(text); }, [] {}, {}});
        frame = std::make_unique<QWidget>();
        frame->resize(1100, 800);
        // The frame is the page's Qt parent and deletes it; the raw pointer is only for access.
        page = new ServerListPage(
            frame.get(), *ctx, Json::parse(R"([{"name": "Agrar Team", "modlist_url": "http://127.0.0.1:1/c.xml"}])"));
        // The raw pointer is taken before the move, as the section owns the clock from then on.
        // Tests fire it through this pointer while the frame exists.
        auto manual = std::make_unique<ManualTimer>();
        timer = manual.get();
        section()->set_refresh_timer(std::move(manual));
    }
    ~Fixture()
    {
        // The page goes first, while the settings, log and context it uses are still there. The
        // held feed is then released, since a worker waiting for its answer could not end and
        // wait_for_workers() would wait for it.
        frame.reset();
        held.release();
        wait_for_workers();
    }

    QString live_url() const { return live.url(FEED_PATH); }
    MyServersSection* section() const { return page->my_servers(); }
    SavedServerCard* card(const QString& url) const { return section()->card_of(url); }
    QString state(const QString& url) const { return card(url)->state_label()->text(); }
    void show()
    {
        frame->show();
        // Handles the events already queued, so a feed result may be taken in here. A test that
        // checks the state right after showing calls frame->show() itself.
        QCoreApplication::processEvents();
    }
    // Reads the file anew at every call, so the tests compare what was really saved and not what
    // the page holds in memory.
    Json servers_file() const { return load_saved_servers(); }

    // Members are destroyed in reverse order, so the folder, declared first, outlives everything
    // that works in it.
    QTemporaryDir dir;
    test::WorkingFolder work{dir.path()}; // after the folder: left before it goes
    loopback::LoopbackServer live;
    HeldFeed held;
    QString refused_url;
    std::unique_ptr<Settings> cfg;
    test::RecordingLog logbox;
    test::RecordingHooks hooks;
    int sync_shown = 0;
    QStringList labels;
    std::unique_ptr<PageContext> ctx;
    std::unique_ptr<QWidget> frame;
    // Dangles once the frame is reset, and so do the cards and the section reached through it.
    ServerListPage* page = nullptr;
    ManualTimer* timer = nullptr;
};

} // namespace

// The page's workers fetch the feeds, and their results reach the cards through the event loop.
// The tests therefore wait with QTRY macros, which keep that loop running, and use held feeds to
// stop a round at a known point.
class TestMyServers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cards_fill_as_their_feeds_come_data();
    void cards_fill_as_their_feeds_come();
    void refresh_follows_the_clock_only_while_shown();
    void failed_feed_keeps_the_last_good_facts();
    void servers_that_failed_last_time_are_asked_last();
    void adding_a_server();
    void removing_asks_first();
    void picking_a_saved_or_a_directory_server();
    void damaged_file_is_reported_and_kept();
    void configured_address_is_added_at_start();
    void tab_reaches_every_card();
    void no_feed_is_fetched_during_a_sync();
};

void TestMyServers::cards_fill_as_their_feeds_come_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("texts"); // heading, field, add, remove, facts, readiness, offline prefix
    QTest::newRow("de") << u"de"_s
                        << QStringList{u"⭐ Meine Server"_s,
                                       u"Feed-Adresse eines Servers"_s,
                                       u"➕ Server hinzufügen"_s,
                                       u"🗑 Entfernen"_s,
                                       u"🗺 Nordfeld    👥 3/16    📦 4 Mods"_s,
                                       u"⬇ 2 fehlen, 1 veraltet    ♻ 1 im Backup"_s,
                                       u"⚠ offline: "_s};
    QTest::newRow("en") << u"en"_s
                        << QStringList{u"⭐ My Servers"_s,
                                       u"A server's feed address"_s,
                                       u"➕ Add Server"_s,
                                       u"🗑 Remove"_s,
                                       u"🗺 Nordfeld    👥 3/16    📦 4 mods"_s,
                                       u"⬇ 2 missing, 1 outdated    ♻ 1 in backup"_s,
                                       u"⚠ offline: "_s};
}

void TestMyServers::cards_fill_as_their_feeds_come()
{
    QFETCH(QString, language);
    QFETCH(QStringList, texts);
    Fixture f(Json{{"language", language.toStdString()}});
    MyServersSection* section = f.section();
    QCOMPARE(section->findChild<QLabel*>(u"my_servers_heading"_s)->text(), texts[0]);
    QCOMPARE(section->address_field()->placeholderText(), texts[1]);
    QCOMPARE(section->address_field()->accessibleName(), texts[1]);
    QCOMPARE(section->add_button()->text(), texts[2]);
    QCOMPARE(f.card(f.live_url())->remove_button()->text(), texts[3]);

    // Before any feed: the saved names (the address where none is saved yet), nothing else.
    QCOMPARE(f.card(f.live_url())->name_label()->text(), u"Alt-Name"_s);
    // The held server was saved with an empty name, so its card falls back to the address.
    QCOMPARE(f.card(f.held.url())->name_label()->text(), f.held.url());
    QCOMPARE(f.state(f.live_url()), QString());
    QCOMPARE(f.card(f.live_url())->facts_label()->text(), QString());

    // Shown: every card waits for its feed (before any result can have been taken in).
    f.frame->show();
    QVERIFY(f.timer->active());
    for (SavedServerCard* card : section->cards())
        QCOMPARE(card->state_label()->text(), u"⏳"_s);

    // The feed's four mods are compared with both caches: C and D missing, B outdated, C in the
    // backup.
    QTRY_COMPARE_WITH_TIMEOUT(f.state(f.live_url()), texts[5], EVENT_TIMEOUT_MS);
    QCOMPARE(f.card(f.live_url())->facts_label()->text(), texts[4]);
    QCOMPARE(f.card(f.live_url())->name_label()->text(), u"Hof Live"_s);
    // The feed's name has replaced "Alt-Name" in the file as well, so the next start shows it
    // before any feed has come.
    QCOMPARE(saved_server_name(f.servers_file(), f.live_url()), u"Hof Live"_s);
    QVERIFY(!f.card(f.live_url())->offline());

    QTRY_VERIFY_WITH_TIMEOUT(f.state(f.refused_url).startsWith(texts[6]), EVENT_TIMEOUT_MS);
    SavedServerCard* refused = f.card(f.refused_url);
    QVERIFY(refused->offline());
    // The name of an offline server is greyed, but the next check shows that it can still be
    // picked.
    QCOMPARE(refused->name_label()->palette().color(QPalette::WindowText).name(), u"#bebebe"_s);
    QVERIFY(refused->pick_button()->isEnabled());
    QCOMPARE(refused->facts_label()->text(), QString()); // never reached: no facts, not zeros

    // The held feed is still coming; the others did not wait for it.
    QCOMPARE(f.held.waiting(), 1);
    QCOMPARE(f.state(f.held.url()), u"⏳"_s);
    // The live feed also brought a name, but its server is not the configured one, so the sidebar
    // was left alone.
    QVERIFY(f.labels.isEmpty());
    f.held.release();
    QTRY_COMPARE_WITH_TIMEOUT(f.card(f.held.url())->name_label()->text(), u"Hof Gehalten"_s, EVENT_TIMEOUT_MS);
    // The expected text is made from the live one: "Nordfeld", 3/16 and 4 mods become "Südhang",
    // 1/8 and 1 mod. The icon is part of the last pattern so that no other 4 could match.
    QCOMPARE(f.card(f.held.url())->facts_label()->text(),
             texts[4].replace(u"Nordfeld"_s, u"Südhang"_s).replace(u"3/16"_s, u"1/8"_s).replace(u"📦 4"_s, u"📦 1"_s));
    // The configured server has no name in the directory: the sidebar takes the feed's.
    QCOMPARE(f.labels, QStringList{u"Hof Gehalten"_s});
    QVERIFY(f.logbox.lines().isEmpty());
}

void TestMyServers::refresh_follows_the_clock_only_while_shown()
{
    Fixture f;
    MyServersSection* section = f.section();
    QVERIFY(!f.timer->active());
    QCOMPARE(f.live.hits("/feed/dedicated-server-stats.xml"), 0); // nothing before the page shows

    f.show();
    // The held request must have reached its server before the page is hidden; the arrival counts
    // further down build on it being the first.
    QTRY_COMPARE_WITH_TIMEOUT(f.held.waiting(), 1, EVENT_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!f.state(f.live_url()).startsWith(u"⏳"_s), EVENT_TIMEOUT_MS);
    QVERIFY(f.live.hits("/feed/dedicated-server-stats.xml") >= 1);
    // A tick while the round still waits for the held feed starts nothing new.
    f.timer->fire();
    // The round cannot end while the held feed waits. Had the tick begun another one, the held
    // feed's arrival count would no longer fit the 2 and 3 expected below.
    QVERIFY(section->refreshing());

    // Hidden: the clock stops and the round is called off; the held card no longer waits.
    f.frame->hide();
    QVERIFY(!f.timer->active());
    QVERIFY(!section->refreshing());
    // An hourglass left here would promise an answer that the cancelled round no longer delivers.
    QCOMPARE(f.state(f.held.url()), QString());
    f.timer->fire();         // a stopped clock does nothing
    f.held.let_waiting_go(); // the server's thread is free again for the next request, which it holds

    // Shown again: a new round at once, and one more at every tick once the round has ended.
    f.show();
    QVERIFY(f.timer->active());
    // One request from the first round and one from the new round make 2; the tick at the end
    // brings the third.
    QTRY_COMPARE_WITH_TIMEOUT(f.held.arrived(), 2, EVENT_TIMEOUT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(f.live.hits("/feed/dedicated-server-stats.xml") >= 2, EVENT_TIMEOUT_MS);
    f.held.release();
    // This wait is needed because a tick during a running round is ignored, and the one below
    // would be lost.
    QTRY_VERIFY_WITH_TIMEOUT(!section->refreshing(), EVENT_TIMEOUT_MS);
    f.timer->fire();
    QTRY_VERIFY_WITH_TIMEOUT(f.live.hits("/feed/dedicated-server-stats.xml") >= 3, EVENT_TIMEOUT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(f.held.arrived(), 3, EVENT_TIMEOUT_MS);
}

void TestMyServers::failed_feed_keeps_the_last_good_facts()
{
    Fixture f;
    // Released before the page is shown, so the first round can finish and leave good facts on the
    // cards.
    f.held.release();
    f.show();
    QTRY_VERIFY_WITH_TIMEOUT(!f.section()->refreshing(), EVENT_TIMEOUT_MS);
    const QString facts = f.card(f.live_url())->facts_label()->text();
    QVERIFY(facts.contains(u"👥 3/16"_s));

    // The same path now answers with an error, so the next round fails for a server that was
    // reached before.
    f.live.route("/feed/dedicated-server-stats.xml", loopback::Response::text(500, "kaputt"));
    f.timer->fire();
    QTRY_VERIFY_WITH_TIMEOUT(f.state(f.live_url()).startsWith(u"⚠ offline: "_s), EVENT_TIMEOUT_MS);
    QVERIFY2(f.state(f.live_url()).contains(u"500"_s), qPrintable(f.state(f.live_url())));
    // Unlike a server that was never reached, this one keeps its facts and name; only the state
    // line tells that they are old.
    QCOMPARE(f.card(f.live_url())->facts_label()->text(), facts);
    QCOMPARE(f.card(f.live_url())->name_label()->text(), u"Hof Live"_s);
    QVERIFY(f.card(f.live_url())->offline());
}

void TestMyServers::servers_that_failed_last_time_are_asked_last()
{
    // Five held feeds: the first four failed when last asked (the file remembers it), the fifth
    // answered. Four are asked at once: the fifth among them, and the fourth failed one waits.
    std::vector<std::unique_ptr<HeldFeed>> feeds;
    Json servers = Json::object();
    for (int i = 0; i < 5; ++i) {
        feeds.push_back(std::make_unique<HeldFeed>(live_feed(u"Hof %1"_s.arg(i))));
        add_saved_server(servers, feeds.back()->url(), QString());
        // Only the fifth server, i == 4, is marked as having answered; 0 to 3 are marked as
        // failed.
        set_saved_server_answered(servers, feeds.back()->url(), i == 4);
    }
    // The configured address is one of the five. With the Fixture's default its own held feed
    // would be added as a sixth server and upset the counts.
    Fixture f(Json{{"modlist_url", feeds[4]->url().toStdString()}}, QByteArray::fromStdString(servers.dump()));
    f.show();
    const auto waiting = [&] {
        int sum = 0;
        for (const auto& feed : feeds)
            sum += feed->waiting();
        return sum;
    };
    // None of the feeds answers yet, so the sum stops at the limit of four requests at once.
    QTRY_COMPARE_WITH_TIMEOUT(waiting(), 4, EVENT_TIMEOUT_MS);
    QCOMPARE(feeds[4]->arrived(), 1);
    // Those that answered come first and the failed ones keep their order: 4, 0, 1, 2 fill the
    // four places and 3 has to wait.
    QCOMPARE(feeds[3]->arrived(), 0);

    // Once they answer, the file says so for the next start.
    for (const auto& feed : feeds)
        feed->release();
    QTRY_VERIFY_WITH_TIMEOUT(!f.section()->refreshing(), EVENT_TIMEOUT_MS);
    // The field is optional, so the comparison also fails for an entry that has no recorded answer
    // at all.
    for (const SavedServer& saved : saved_server_list(f.servers_file()))
        QCOMPARE(saved.answered, std::optional<bool>(true));
    f.frame.reset(); // before the feeds go
}

void TestMyServers::adding_a_server()
{
    Fixture f;
    f.held.release();
    MyServersSection* section = f.section();
    QLabel* message = section->message_label();
    // Types an address, clicks and waits until the attempt has ended, as the address is checked by
    // fetching its feed. The message and the cards may be read after that.
    const auto add = [&](const QString& url) {
        section->address_field()->setText(url);
        QTest::mouseClick(section->add_button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!section->adding(), EVENT_TIMEOUT_MS);
    };
    // Taken before the three rejected attempts, a duplicate, a blank and an unreachable address;
    // none of them may change a byte of the file.
    const QByteArray file_before = test::read_file(QString::fromLatin1(SERVERS_FILE));

    add(f.live_url());
    QCOMPARE(message->text(), u"Server ist schon in der Liste"_s);
    // The frame is not shown in this test, so isVisible() would be false in any case.
    // isVisibleTo() asks whether the label would show with its section.
    QVERIFY(message->isVisibleTo(section));
    add(u"   "_s);
    QVERIFY2(message->text().startsWith(u"Server nicht hinzugefügt: "_s), qPrintable(message->text()));
    const QString refused = u"http://127.0.0.1:%1/feed"_s.arg(test::refused_port());
    add(refused);
    QVERIFY2(message->text().startsWith(u"Server nicht hinzugefügt: "_s), qPrintable(message->text()));
    QVERIFY(section->card_of(refused) == nullptr);
    QCOMPARE(test::read_file(QString::fromLatin1(SERVERS_FILE)), file_before);
    QCOMPARE(section->cards().size(), std::size_t(3));

    loopback::LoopbackServer other;
    other.route("/feed/dedicated-server-stats.xml",
                loopback::Response::text(200, live_feed(u"Neuer Hof"_s), "text/xml"));
    const QString url = other.url(u"/feed/dedicated-server-stats.xml?code=neu"_s);
    // The blanks around the address must be cut off: the card and the file entry are looked up
    // below by the bare address.
    add(u"  "_s + url + u" "_s);
    QVERIFY(!message->isVisibleTo(section));
    QCOMPARE(section->address_field()->text(), QString());
    SavedServerCard* card = section->card_of(url);
    QVERIFY(card != nullptr);
    QCOMPARE(card->name_label()->text(), u"Neuer Hof"_s);
    // The readiness is there although the page was never shown and no round ran: it comes from the
    // feed that was fetched for adding.
    QCOMPARE(card->state_label()->text(), u"⬇ 2 fehlen, 1 veraltet    ♻ 1 im Backup"_s);
    QCOMPARE(section->cards().back(), card);
    const std::vector<SavedServer> saved = saved_server_list(f.servers_file());
    QCOMPARE(saved.size(), std::size_t(4));
    QCOMPARE(saved.back().modlist_url, url);
    QCOMPARE(saved.back().name, u"Neuer Hof"_s);
}

void TestMyServers::removing_asks_first()
{
    Fixture f;
    {
        // Answers the question with no. The inner block ends its life before the recorder that
        // says yes is created.
        test::RecordingBoxes no(false);
        QTest::mouseClick(f.card(f.refused_url)->remove_button(), Qt::LeftButton);
        QCOMPARE(no.shown().size(), std::size_t(1));
        QCOMPARE(no.shown()[0].kind, BoxKind::question);
        QVERIFY2(no.shown()[0].text.contains(u"Nachbar"_s), qPrintable(no.shown()[0].text));
    }
    QVERIFY(f.card(f.refused_url) != nullptr);
    // The card and the file entry must agree: after a no both are still there, after a yes both
    // are gone.
    QVERIFY(has_saved_server(f.servers_file(), f.refused_url));

    test::RecordingBoxes yes(true);
    QTest::mouseClick(f.card(f.refused_url)->remove_button(), Qt::LeftButton);
    QCOMPARE(f.card(f.refused_url), nullptr);
    QCOMPARE(f.section()->cards().size(), std::size_t(2));
    QVERIFY(!has_saved_server(f.servers_file(), f.refused_url));
    QVERIFY(has_saved_server(f.servers_file(), f.live_url()));
}

void TestMyServers::picking_a_saved_or_a_directory_server()
{
    Fixture f;
    // An offline server can still be picked; the pick is the directory's.
    QTest::mouseClick(f.card(f.refused_url)->pick_button(), Qt::LeftButton);
    QCOMPARE(f.cfg->text("modlist_url"), f.refused_url);
    // The name comes from the saved entry, since this server's feed cannot be reached.
    QCOMPARE(f.cfg->text("server_name"), u"Nachbar"_s);
    QCOMPARE(f.hooks.servers(), QStringList{u"Nachbar"_s});
    QCOMPARE(f.logbox.lines(), QStringList{u"Server ausgewählt: Nachbar"_s});
    QCOMPARE(f.sync_shown, 1);
    // The settings object only shows the value in memory; reading the file proves that the pick
    // was also written.
    const Json written = load_json(QString::fromUtf8(CONFIG_FILE));
    QCOMPARE(QString::fromStdString(written["modlist_url"].get<std::string>()), f.refused_url);

    // A directory card's pick saves that server too.
    ServerCard* directory_card = f.page->cards_on_screen().at(0);
    QTest::mouseClick(directory_card->pick_button(), Qt::LeftButton);
    QCOMPARE(f.cfg->text("modlist_url"), u"http://127.0.0.1:1/c.xml"_s);
    QCOMPARE(saved_server_name(f.servers_file(), u"http://127.0.0.1:1/c.xml"_s), u"Agrar Team"_s);
    QVERIFY(f.section()->card_of(u"http://127.0.0.1:1/c.xml"_s) != nullptr);
    // The three standard servers and the directory's one.
    QCOMPARE(f.section()->cards().size(), std::size_t(4));
    // Picked again: still one entry.
    QTest::mouseClick(f.page->cards_on_screen().at(0)->pick_button(), Qt::LeftButton);
    QCOMPARE(saved_server_list(f.servers_file()).size(), std::size_t(4));
}

void TestMyServers::damaged_file_is_reported_and_kept()
{
    // The text breaks off inside the first entry, so it does not parse as JSON.
    const QByteArray damaged = "{\"servers\": [{\"modlist_url\": ";
    Fixture f(Json::object(), damaged);
    // The configured address would normally be added at start, yet the damaged file gives one log
    // line and no card.
    QCOMPARE(f.logbox.lines().size(), 1);
    QVERIFY2(f.logbox.lines()[0].contains(QString::fromLatin1(SERVERS_FILE)), qPrintable(f.logbox.lines()[0]));
    QVERIFY(f.section()->cards().empty());

    loopback::LoopbackServer other;
    other.route("/feed/dedicated-server-stats.xml",
                loopback::Response::text(200, live_feed(u"Neuer Hof"_s), "text/xml"));
    f.section()->address_field()->setText(other.url(u"/feed/dedicated-server-stats.xml"_s));
    QTest::mouseClick(f.section()->add_button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!f.section()->adding(), EVENT_TIMEOUT_MS);
    // The feed itself answers, so what stops the adding is the file, and the message has to name
    // it.
    QVERIFY(f.section()->message_label()->text().contains(QString::fromLatin1(SERVERS_FILE)));
    QTest::mouseClick(f.page->cards_on_screen().at(0)->pick_button(), Qt::LeftButton);
    QCOMPARE(f.cfg->text("server_name"), u"Agrar Team"_s); // the pick itself works
    // Neither the start, the adding nor the pick may overwrite the file, as the user might still
    // repair it by hand.
    QCOMPARE(test::read_file(QString::fromLatin1(SERVERS_FILE)), damaged);
    QVERIFY(f.section()->cards().empty());
}

void TestMyServers::configured_address_is_added_at_start()
{
    // Built without the Fixture, which always fills in an address and could not show the second
    // half of this test.
    QTemporaryDir dir;
    test::WorkingFolder work(dir.path());
    QVERIFY(work.entered());
    Settings cfg(Json{{"modlist_url", "http://127.0.0.1:1/feed/dedicated-server-stats.xml?code=a"}});
    test::RecordingLog logbox;
    PageContext ctx{cfg, logbox, [] {}, [](const QString&) {}, [] {}, {}};
    QWidget frame;
    auto* page = new ServerListPage(&frame, ctx, Json::array());
    const std::vector<SavedServer> saved = saved_server_list(load_saved_servers());
    QCOMPARE(saved.size(), std::size_t(1));
    QCOMPARE(saved[0].modlist_url, u"http://127.0.0.1:1/feed/dedicated-server-stats.xml?code=a"_s);
    QCOMPARE(page->my_servers()->cards().size(), std::size_t(1));

    // Without an address nothing is saved.
    QTemporaryDir other;
    // Entered on top of the first working folder. The two are left in reverse order at the end of
    // the test, which leads back step by step.
    test::WorkingFolder other_work(other.path());
    QVERIFY(other_work.entered());
    Settings empty;
    PageContext empty_ctx{empty, logbox, [] {}, [](const QString&) {}, [] {}, {}};
    QWidget other_frame;
    auto* other_page = new ServerListPage(&other_frame, empty_ctx, Json::array());
    QVERIFY(other_page->my_servers()->cards().empty());
    QVERIFY(!QFile::exists(QString::fromLatin1(SERVERS_FILE)));
    QVERIFY(logbox.lines().isEmpty());
}

void TestMyServers::tab_reaches_every_card()
{
    Fixture f;
    f.held.release();
    f.show();
    // Keyboard focus is given only in an active window; without this wait focusWidget() could be
    // null.
    QVERIFY(QTest::qWaitForWindowActive(f.frame.get()));
    f.section()->address_field()->setFocus(Qt::TabFocusReason);
    // The expected order is the add button, pick and remove for each of the three cards, then the
    // directory's search field: 8 stops.
    QList<QWidget*> expected{f.section()->add_button()};
    for (SavedServerCard* card : f.section()->cards())
        expected << card->pick_button() << card->remove_button();
    expected << f.page->search_field();
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Space on a focused pick button picks its server.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // Two steps back from the search field: first the last card's remove button, then its pick
    // button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), f.section()->cards().back()->pick_button());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // The held server was saved last, so the last card is its card.
    QCOMPARE(f.cfg->text("modlist_url"), f.held.url());
}

void TestMyServers::no_feed_is_fetched_during_a_sync()
{
    // A sync run whose mod list is held: it is active until the list comes.
    HeldFeed mod_list(live_feed(u"Sync-Server"_s));
    Fixture f;
    test::make_folder(f.dir.filePath(u"game/mods"_s));
    f.cfg->set_text("ls25_folder", f.dir.filePath(u"game"_s));
    // Set after the page was built, so the mod list's address gets no card of its own and its feed
    // is asked only by the sync.
    f.cfg->set_text("modlist_url", mod_list.url());
    test::RecordingBar mod_bar;
    test::RecordingBar total_bar;
    test::RecordingLabel label;
    test::AnsweringQuestion question(false);
    // Atomic, so that the callback may set it from another thread while the test reads it.
    std::atomic<bool> finished{false};
    QVERIFY(start_sync(*f.cfg, SyncView{f.logbox, mod_bar, total_bar, label, question},
                       [&finished] { finished.store(true); }));
    QTRY_COMPARE_WITH_TIMEOUT(mod_list.waiting(), 1, EVENT_TIMEOUT_MS);
    QVERIFY(sync_active());

    // The count is taken once the sync's own workers are running. Showing the page, a tick and a
    // direct refresh() must each leave it unchanged.
    const std::size_t workers = started_workers();
    f.show();
    f.timer->fire();
    f.section()->refresh();
    QCOMPARE(started_workers(), workers);
    QVERIFY(!f.section()->refreshing());
    // The state stays empty: an hourglass would announce a feed that nobody is fetching.
    QCOMPARE(f.state(f.live_url()), QString());

    mod_list.release();
    QTRY_VERIFY_WITH_TIMEOUT(finished.load(), EVENT_TIMEOUT_MS);
    // The finished callback and the end of the active state are waited for separately, because a
    // tick that comes while the sync still counts as active is ignored.
    QTRY_VERIFY_WITH_TIMEOUT(!sync_active(), EVENT_TIMEOUT_MS);
    // Showing the page started the clock even though no round could begin, so this tick is enough
    // to fetch the feeds after the sync.
    f.timer->fire();
    QTRY_VERIFY_WITH_TIMEOUT(f.live.hits("/feed/dedicated-server-stats.xml") >= 1, EVENT_TIMEOUT_MS);
}

TILLMESH_TEST_MAIN(TestMyServers)
#include "test_my_servers.moc"
