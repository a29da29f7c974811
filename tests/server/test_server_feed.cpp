// A game server's stats feed: the facts read from the real layout and from odd ones, the fetch
// with its failures told without the address, and the rounds of fetches for the saved servers
// (at most four at a time, each result handed on as it comes, called off at once).

#include "core/error.h"
#include "core/json_file.h"
#include "core/worker.h"
#include "inventory/hash_cache.h"
#include "loopback_server.h"
#include "server/body_reader.h"
#include "server/feed_round.h"
#include "server/server_feed.h"
#include "support/event_wait.h"
#include "support/failure.h"
#include "support/held_feed.h"
#include "support/network.h"
#include "support/test_main.h"
#include "support/working_folder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using tillmesh::test::EVENT_TIMEOUT_MS;
using tillmesh::test::failure_of;
using tillmesh::test::HeldFeed;

namespace {

using OptText = std::optional<QString>;
using OptInt = std::optional<int>;

// A feed as a real dedicated server writes it: free slots as Player elements with isUsed="false",
// vehicles and farmlands between, a DLC that no sync considers.
const QByteArray REAL_FEED = R"(<?xml version="1.0" encoding="utf-8" standalone="no" ?>
<Server game="Farming Simulator 25" version="1.4.0.0" name="Agrar Team Nord" mapName="Riverbend Springs" dayTime="43210" mapOverviewFilename="$data/maps/overview.dds" mapSize="2048">
  <Slots capacity="16" numUsed="3">
    <Player isUsed="true" isAdmin="true" uptime="51" x="1" y="2" z="3">Anna</Player>
    <Player isUsed="true" isAdmin="false" uptime="12">Bernd</Player>
    <Player isUsed="true" isAdmin="false" uptime="3">Cem</Player>
    <Player isUsed="false"/>
    <Player isUsed="false"/>
  </Slots>
  <Vehicles><Vehicle name="Fendt" category="tractorsL" type="tractor"><Players><Player>Anna</Player></Players></Vehicle></Vehicles>
  <Mods>
    <Mod name="FS25_Tractor" author="A" version="1.0.0.0" hash="ABCDEF0123456789ABCDEF0123456789">Tractor</Mod>
    <Mod name="pdlc_premiumExpansion" author="Giants" version="1.0.0.0" hash="00112233445566778899aabbccddeeff">DLC</Mod>
    <Mod name="FS25_Plough" author="B" version="1.2.0.0" hash="0123456789abcdef0123456789abcdef">Plough</Mod>
  </Mods>
  <Farmlands><Farmland name="1" id="1" owner="0"/></Farmlands>
</Server>)";

// Collects what a round hands on, from its workers.
struct Collected {
    // Guards results: a round's workers append through deliver() while the test thread polls
    // size() and of().
    std::mutex mutex;
    std::vector<FeedResult> results;

    FeedRound::Deliver deliver()
    {
        // The callable keeps a bare pointer to this object, so the object has to stay in place and
        // outlive the last delivery. That is why the tests wait for the round or its workers
        // before they return.
        return [this](FeedResult result) {
            std::lock_guard lock(mutex);
            results.push_back(std::move(result));
        };
    }
    std::size_t size()
    {
        std::lock_guard lock(mutex);
        return results.size();
    }
    // Returns a copy made under the lock, so the caller's result stays valid when a later delivery
    // makes the vector reallocate. Nothing comes back as long as no result for this url has been
    // delivered, which lets a test poll for it; with duplicates the first one delivered wins.
    std::optional<FeedResult> of(const QString& url)
    {
        std::lock_guard lock(mutex);
        for (const FeedResult& result : results)
            if (result.url == url)
                return result;
        return std::nullopt;
    }
};

} // namespace

// Qt Test calls each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot of the same name. Each test builds its own feeds and collector, so nothing
// carries over from one to the next.
class ServerFeedTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reads_the_facts_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<OptText>("name");
        QTest::addColumn<OptText>("map");
        QTest::addColumn<OptInt>("capacity");
        QTest::addColumn<OptInt>("used");
        // A missing count and a count of zero are different results, and a plain int column needs
        // a value outside the valid range to tell them apart.
        QTest::addColumn<int>("mods"); // -1: left out
        const OptText none;
        const OptInt no_count;

        // Two mods are expected from three Mod elements, as the pdlc_ entry is dropped. The places
        // come from the attributes of Slots, not from counting Player elements, of which there are
        // five in Slots and another inside a vehicle.
        QTest::newRow("real layout") << REAL_FEED << OptText(u"Agrar Team Nord"_s) << OptText(u"Riverbend Springs"_s)
                                     << OptInt(16) << OptInt(3) << 2;
        QTest::newRow("everything missing") << QByteArray("<Server/>") << none << none << no_count << no_count << -1;
        // Blank text counts as missing, also when it consists of spaces. The empty Mods element
        // still yields a count of 0, whereas the row above has no such element and yields no
        // count.
        QTest::newRow("empty and blank texts")
            << QByteArray(R"(<Server name="" mapName="  "><Slots capacity="" numUsed=" "/><Mods/></Server>)") << none
            << none << no_count << no_count << 0;
        // The used count is passed on as the server states it, not cut down to the capacity.
        QTest::newRow("more used than places")
            << QByteArray(R"(<Server name="Voll"><Slots capacity="16" numUsed="20"/></Server>)") << OptText(u"Voll"_s)
            << none << OptInt(16) << OptInt(20) << -1;
        // A fraction is rejected as a whole; 16.5 does not become 16.
        QTest::newRow("counts that are no whole numbers")
            << QByteArray(R"(<Server><Slots capacity="16.5" numUsed="drei"/></Server>)") << none << none << no_count
            << no_count << -1;
        // A sign alone is enough to discard a count, so +2 is refused just like -4.
        QTest::newRow("negative and signed counts")
            << QByteArray(R"(<Server><Slots capacity="-4" numUsed="+2"/></Server>)") << none << none << no_count
            << no_count << -1;
        // 99999999999 lies above 2147483647, the largest 32-bit int, and is dropped rather than
        // wrapped. The two counts are judged separately: the used count survives, with the spaces
        // around the 7 trimmed.
        QTest::newRow("a count too large for the card")
            << QByteArray(R"(<Server><Slots capacity="99999999999" numUsed=" 7 "/></Server>)") << none << none
            << no_count << OptInt(7) << -1;
        QTest::newRow("slots deeper down are not the server's")
            << QByteArray(R"(<Server><Vehicles><Slots capacity="2" numUsed="1"/></Vehicles></Server>)") << none << none
            << no_count << no_count << -1;
        // A Mod directly below Server is counted too, so the mod count does not depend on the
        // enclosing element.
        QTest::newRow("mods without a Mods element")
            << QByteArray(R"(<Server name="x"><Mod name="FS25_A" hash="aa"/></Server>)") << OptText(u"x"_s) << none
            << no_count << no_count << 1;
        // The prefixed attribute comes first in the document, so a lookup that ignored namespaces
        // and took the first match would return Fremd.
        QTest::newRow("attributes in a namespace do not count")
            << QByteArray(R"(<Server xmlns:g="urn:g" g:name="Fremd" name="Eigen"/>)") << OptText(u"Eigen"_s) << none
            << no_count << no_count << -1;
    }
    void reads_the_facts()
    {
        QFETCH(QByteArray, document);
        QFETCH(OptText, name);
        QFETCH(OptText, map);
        QFETCH(OptInt, capacity);
        QFETCH(OptInt, used);
        QFETCH(int, mods);
        const ServerFeed feed = parse_server_feed(document);
        QCOMPARE(feed.name, name);
        QCOMPARE(feed.map, map);
        QCOMPARE(feed.capacity, capacity);
        QCOMPARE(feed.players_used, used);
        // A row with -1 checks two things: mod_count is empty, and on the next line the list has
        // max(-1, 0) = 0 entries.
        QCOMPARE(feed.mod_count, mods < 0 ? std::nullopt : std::optional<std::size_t>(std::size_t(mods)));
        QCOMPARE(feed.mods.size(), std::size_t(std::max(mods, 0)));
    }

    void the_feeds_mods_are_the_mod_lists()
    {
        const ServerFeed feed = parse_server_feed(REAL_FEED);
        QStringList read;
        for (const auto& [name, hash] : feed.mods)
            read.append(name + u' ' + hash);
        // The tractor's hash is written in capitals in the feed and expected in small letters
        // here. The order of the document is kept.
        QCOMPARE(read,
                 (QStringList{u"FS25_Tractor abcdef0123456789abcdef0123456789"_s,
                              u"FS25_Plough 0123456789abcdef0123456789abcdef"_s}));
        // Mods is never closed, so the document breaks off at the wrong end tag. The parser has to
        // fail here instead of returning the facts read so far.
        QVERIFY(failure_of([] { parse_server_feed("<Server><Mods></Server>"); }).contains(u"kein gültiges XML"_s));
    }

    void fetch_tells_the_reason_without_the_address()
    {
        loopback::LoopbackServer server;
        // The route is registered without the query, while the fetch below asks with ?code=x and
        // still has to get the document.
        server.route("/feed/dedicated-server-stats.xml", loopback::Response::text(200, REAL_FEED, "text/xml"));
        server.route("/gone.xml", loopback::Response::text(404, "not here"));
        const ServerFeed feed = fetch_server_feed(server.url(u"/feed/dedicated-server-stats.xml?code=x"_s));
        QCOMPARE(feed.name, OptText(u"Agrar Team Nord"_s));

        // Covers a failure before any HTTP answer exists; the 404 route covers one that arrives as
        // an answer.
        const QString refused_url =
            u"http://127.0.0.1:%1/feed/dedicated-server-stats.xml?code=x"_s.arg(tillmesh::test::refused_port());
        for (const QString& url : {refused_url, server.url(u"/gone.xml"_s)}) {
            const QString failure = failure_of([&] { fetch_server_feed(url); });
            QVERIFY2(!failure.isEmpty() && !failure.contains(u"127.0.0.1:"_s), qPrintable(failure));
        }
        QVERIFY(failure_of([&] { fetch_server_feed(server.url(u"/gone.xml"_s)); }).contains(u"404"_s));
        QVERIFY(!failure_of([] { fetch_server_feed(u"ftp://127.0.0.1/feed"_s); }).isEmpty());
    }

    void round_fetches_four_at_a_time_and_hands_each_result_on_as_it_comes()
    {
        QTemporaryDir dir;
        // Declared after dir, so it is destroyed before the temporary folder is removed. The cache
        // file is saved only once the folder has been entered.
        tillmesh::test::WorkingFolder work(dir.path());
        QVERIFY(work.entered());
        // The hash cache knows the tractor in the listed version, the plough in another one.
        save_json(QString::fromLatin1(HASH_CACHE_FILE),
                  Json{{"FS25_Tractor", make_hash_cache_entry(u"abcdef0123456789abcdef0123456789"_s, 1, 1.0)},
                       {"FS25_Plough", make_hash_cache_entry(u"ffffffffffffffffffffffffffffffff"_s, 1, 1.0)}});
        std::vector<std::unique_ptr<HeldFeed>> feeds;
        QStringList urls;
        // Six feeds leave two in the queue behind the four that run, so the test can see that one
        // freed place admits one fetch and not both.
        for (int i = 0; i < 6; ++i) {
            feeds.push_back(std::make_unique<HeldFeed>(REAL_FEED));
            urls.append(feeds.back()->url());
        }
        const auto waiting = [&] {
            int sum = 0;
            for (const auto& feed : feeds)
                sum += feed->waiting();
            return sum;
        };
        Collected collected;
        const std::shared_ptr<FeedRound> round = start_feed_round(urls, collected.deliver());
        // Four are asked at once; the fifth only when one of them has answered.
        QTRY_COMPARE_WITH_TIMEOUT(waiting(), 4, EVENT_TIMEOUT_MS);
        QCOMPARE(feeds[4]->arrived() + feeds[5]->arrived(), 0);
        // The third feed answers first, which shows that results are handed on in the order they
        // arrive and not in the order of the list.
        feeds[2]->release();
        QTRY_VERIFY_WITH_TIMEOUT(collected.of(urls[2]).has_value(), EVENT_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(feeds[4]->arrived(), 1, EVENT_TIMEOUT_MS);
        QCOMPARE(feeds[5]->arrived(), 0);
        QCOMPARE(collected.size(), std::size_t(1)); // the others are still held

        const FeedResult first = *collected.of(urls[2]);
        QVERIFY(first.feed.has_value());
        QCOMPARE(first.feed->players_used, OptInt(3));
        QVERIFY(first.readiness.has_value());
        QCOMPARE(first.readiness->missing, 0);
        // The tractor's cached hash equals the feed's once that is in small letters, so it is
        // neither missing nor outdated. The plough is cached with a hash of only f, which differs
        // from the listed one: known, but outdated.
        QCOMPARE(first.readiness->outdated, 1);

        for (const auto& feed : feeds)
            feed->release();
        QTRY_VERIFY_WITH_TIMEOUT(round->finished(), EVENT_TIMEOUT_MS);
        QCOMPARE(collected.size(), std::size_t(6));
        // One arrival per feed shows that no address was asked twice, even though the places were
        // reused.
        for (const auto& feed : feeds)
            QCOMPARE(feed->arrived(), 1);
    }

    void round_called_off_stops_at_once_and_hands_on_nothing_more()
    {
        std::vector<std::unique_ptr<HeldFeed>> feeds;
        QStringList urls;
        for (int i = 0; i < 5; ++i) {
            feeds.push_back(std::make_unique<HeldFeed>(REAL_FEED));
            urls.append(feeds.back()->url());
        }
        Collected collected;
        const std::shared_ptr<FeedRound> round = start_feed_round(urls, collected.deliver());
        // Calling off before all four fetches are held would leave it open whether running fetches
        // are really broken off.
        QTRY_COMPARE_WITH_TIMEOUT(feeds[0]->waiting() + feeds[1]->waiting() + feeds[2]->waiting() + feeds[3]->waiting(),
                                  4, EVENT_TIMEOUT_MS);
        round->call_off();
        // The held fetches give up on their own (the servers still hold them), and the fifth is
        // never asked.
        QTRY_VERIFY_WITH_TIMEOUT(round->finished(), EVENT_TIMEOUT_MS);
        // Checked only after the round has finished, when no late delivery can follow. A fetch
        // that was broken off does not hand on a failure either.
        QCOMPARE(collected.size(), std::size_t(0));
        QCOMPARE(feeds[4]->arrived(), 0);
    }

    void round_that_may_not_run_asks_nothing()
    {
        HeldFeed feed(REAL_FEED);
        // Released in advance, so a fetch made by mistake would be answered at once and show up in
        // arrived() instead of hanging.
        feed.release();
        Collected collected;
        // Taken before the start, so that the comparison below proves a worker did run. Without
        // it, the zero counts could also mean that the round never got going.
        const std::size_t workers_before = started_workers();
        // The third argument is the permission to run, refused here from the outset. The same
        // address is given twice, so a fetch for either entry would show up in the one feed's
        // count.
        const std::shared_ptr<FeedRound> round =
            start_feed_round({feed.url(), feed.url()}, collected.deliver(), [] { return false; });
        wait_for_workers();
        QVERIFY(started_workers() > workers_before);
        // A round that was refused still has to report itself finished, or whoever waits for it
        // would wait forever.
        QVERIFY(round->finished());
        QCOMPARE(feed.arrived(), 0);
        QCOMPARE(collected.size(), std::size_t(0));
    }
};

TILLMESH_TEST_GUILESS_MAIN(ServerFeedTest)
#include "test_server_feed.moc"
