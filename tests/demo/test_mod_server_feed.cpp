// The folder-serving game server as a game server's web interface: the stats feed's layout with
// what each archive's modDesc.xml tells (stored and deflated entries, as real mods have them),
// the server's code, and the short alias.

#include "inventory/mod_hash.h"
#include "inventory/mods_folder.h"
#include "mod_desc.h"
#include "mod_server.h"
#include "server/mod_list.h"
#include "server/server_feed.h"
#include "support/files.h"
#include "support/test_main.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tillmesh::mod_server;
using tillmesh::test::write_file;

namespace tillmesh::test {

namespace {

// Zip archives made by Python's zipfile module (an independent writer), holding a modDesc.xml.
// deflated: modDesc.xml (with a byte order mark, only a German title) deflated, then icon.dds.
const QByteArray DEFLATED = QByteArray::fromBase64(
    "UEsDBBQAAAAIAABgbFlp43trvAAAABEBAAALAAAAbW9kRGVzYy54bWxNT70OgkAM3nmKeoObnjhpLEeIxDg5GRfCQLgiJHBH4DC8"
    "m4OP5Ct4CCS0adN+/fr3fX/Q76sSXtS0hVYec7c7BqRSLQv19Fhnss2BQWsSJZNSK/KY0swXDlZahtSmIK17zN3HPRMOWMGkM7lu"
    "xFVnsE6q+gQXKiXyCR4501IBdqlVF5DP0EgwhSlpjP+5JHHrGgipM22aI5dTEfmCicNFTVGbYQ6StVV0DoN7EPVxLJAPCF9yHOTT"
    "M8L5AVBLAwQUAAAACAAAYGxZ0ntcrwkAAADIAAAACAAAAGljb24uZGRzc3EJVnAZBhgAUEsBAhQDFAAAAAgAAGBsWWnje2u8AAAA"
    "EQEAAAsAAAAAAAAAAAAAAIABAAAAAG1vZERlc2MueG1sUEsBAhQDFAAAAAgAAGBsWdJ7XK8JAAAAyAAAAAgAAAAAAAAAAAAAAIAB"
    "5QAAAGljb24uZGRzUEsFBgAAAAACAAIAbwAAABQBAAAAAA==");
// stored: icon.dds, then modDesc.xml stored, and an archive comment after the end record.
const QByteArray STORED = QByteArray::fromBase64(
    "UEsDBBQAAAAAAABgbFl3R9+OCgAAAAoAAAAIAAAAaWNvbi5kZHN4eHh4eHh4eHh4UEsDBBQAAAAAAABgbFmTw1yBbgAAAG4AAAAL"
    "AAAAbW9kRGVzYy54bWw8bW9kRGVzYz48dGl0bGU+PGVuPlN0b3JlZDwvZW4+PGRlPkdlc3BlaWNoZXJ0PC9kZT48L3RpdGxlPjxh"
    "dXRob3I+w4Q8L2F1dGhvcj48dmVyc2lvbj4yLjA8L3ZlcnNpb24+PC9tb2REZXNjPlBLAQIUAxQAAAAAAABgbFl3R9+OCgAAAAoA"
    "AAAIAAAAAAAAAAAAAACAAQAAAABpY29uLmRkc1BLAQIUAxQAAAAAAABgbFmTw1yBbgAAAG4AAAALAAAAAAAAAAAAAACAATAAAABt"
    "b2REZXNjLnhtbFBLBQYAAAAAAgACAG8AAADHAAAADwBhcmNoaXZlIGNvbW1lbnQ=");
// streamed: the deflated modDesc.xml written to a stream, so its sizes and CRC follow the data
// (a data descriptor) and the local header holds zeros.
const QByteArray STREAMED = QByteArray::fromBase64(
    "UEsDBBQACAAIAABgbFkAAAAAAAAAAAAAAAALAAAAbW9kRGVzYy54bWxNT70OgkAM3nmKeoObnjhpLEeIxDg5GRfCQLgiJHBH4DC8"
    "m4OP5Ct4CCS0adN+/fr3fX/Q76sSXtS0hVYec7c7BqRSLQv19Fhnss2BQWsSJZNSK/KY0swXDlZahtSmIK17zN3HPRMOWMGkM7lu"
    "xFVnsE6q+gQXKiXyCR4501IBdqlVF5DP0EgwhSlpjP+5JHHrGgipM22aI5dTEfmCicNFTVGbYQ6StVV0DoN7EPVxLJAPCF9yHOTT"
    "M8L5AVBLBwhp43trvAAAABEBAABQSwECFAMUAAgACAAAYGxZaeN7a7wAAAARAQAACwAAAAAAAAAAAAAAgAEAAAAAbW9kRGVzYy54"
    "bWxQSwUGAAAAAAEAAQA5AAAA9QAAAAAA");
// nested: the same modDesc.xml, but only as "sub/modDesc.xml".
const QByteArray NESTED = QByteArray::fromBase64(
    "UEsDBBQAAAAIAABgbFlp43trvAAAABEBAAAPAAAAc3ViL21vZERlc2MueG1sTU+9DoJADN55inqDm544aSxHiMQ4ORkXwkC4IiRw"
    "R+AwvJuDj+QreAgktGnTfv36931/0O+rEl7UtIVWHnO3OwakUi0L9fRYZ7LNgUFrEiWTUivymNLMFw5WWobUpiCte8zdxz0TDljB"
    "pDO5bsRVZ7BOqvoEFyol8gkeOdNSAXapVReQz9BIMIUpaYz/uSRx6xoIqTNtmiOXUxH5gonDRU1Rm2EOkrVVdA6DexD1cSyQDwhf"
    "chzk0zPC+QFQSwECFAMUAAAACAAAYGxZaeN7a7wAAAARAQAADwAAAAAAAAAAAAAAgAEAAAAAc3ViL21vZERlc2MueG1sUEsFBgAA"
    "AAABAAEAPQAAAOkAAAAAAA==");

// The fields are author, version and title, in that order. The deflated document has no English
// title, so its German one is expected; STREAMED holds the same document and shares this value.
const ModDesc DEFLATED_DESC{u"Hof & Feld"_s, u"1.0.0.1"_s, u"Nur Deutsch"_s};
const ModDesc STORED_DESC{u"Ä"_s, u"2.0"_s, u"Stored"_s};

// A status of 0 means that no HTTP answer came: fetch() returns it when the wait runs out, and an
// absent status attribute converts to 0 as well.
struct Answer {
    int status = 0;
    QByteArray body;
};

// A GET with Qt's own client, waited for by its finished signal.
Answer fetch(const QString& url)
{
    QNetworkAccessManager manager;
    // The reply is a child of the manager and is therefore declared after it: destruction runs in
    // reverse, so the reply goes first. The other way round it would be deleted twice.
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(url))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // isFinished() is asked first because a signal sent before the spy was attached is not
    // counted, and wait() would then sit out the full 60 seconds. wait() also runs the event loop
    // that the request needs to make progress.
    if (!reply->isFinished() && !finished.wait(60000))
        return {};
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

struct FeedMod {
    QString name, author, version, hash, title;
    friend bool operator==(const FeedMod&, const FeedMod&) = default;
};

struct Feed {
    QStringList server; // game, version, name, mapName
    QList<FeedMod> mods;
    QString error;
};

// Reads the feed strictly in the game's layout: Server > Mods > Mod, nothing else.
Feed parse_feed(const QByteArray& document)
{
    Feed feed;
    QXmlStreamReader xml(document);
    if (!xml.readNextStartElement() || xml.name() != u"Server"_s) {
        feed.error = u"no Server element"_s;
        return feed;
    }
    // attributes() belongs to the current start tag, so these are taken before the reader moves on
    // to Slots. An absent attribute gives an empty string, which keeps the four positions fixed.
    for (const char* key : {"game", "version", "name", "mapName"})
        feed.server.append(xml.attributes().value(QLatin1StringView(key)).toString());
    // <Slots> with its players comes first, as in a real feed, then <Mods>.
    if (!xml.readNextStartElement() || xml.name() != u"Slots"_s) {
        feed.error = u"no Slots element first"_s;
        return feed;
    }
    while (xml.readNextStartElement()) {
        if (xml.name() != u"Player"_s) {
            feed.error = u"unexpected element in Slots: "_s + xml.name().toString();
            return feed;
        }
        // Moves to the Player's end tag. Without it the next readNextStartElement() would meet
        // that end tag, return false and end the loop after the first player.
        xml.skipCurrentElement();
    }
    while (xml.readNextStartElement()) {
        if (xml.name() != u"Mods"_s) {
            feed.error = u"unexpected element "_s + xml.name().toString();
            return feed;
        }
        while (xml.readNextStartElement()) {
            const QXmlStreamAttributes a = xml.attributes();
            FeedMod mod{a.value(u"name"_s).toString(),
                        a.value(u"author"_s).toString(),
                        a.value(u"version"_s).toString(),
                        a.value(u"hash"_s).toString(),
                        {}};
            // Reads up to the mod's end tag, so the loop goes on with the next sibling. The
            // attributes are copied before because this step leaves the start tag.
            mod.title = xml.readElementText();
            feed.mods.append(mod);
        }
    }
    // The loops also end quietly on malformed or truncated XML, because readNextStartElement()
    // returns false then too. This check tells such an end from a complete document.
    if (xml.hasError())
        feed.error = xml.errorString();
    return feed;
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data. QFETCH reads the
// columns by name, so names and types have to agree in both.
class TestModServerFeed : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void feed_has_the_game_layout();
    void feed_asks_for_the_code_data();
    void feed_asks_for_the_code();
    void mod_desc_of_archives_data();
    void mod_desc_of_archives();
    void mod_desc_documents_data();
    void mod_desc_documents();
    void unchanged_archives_are_not_read_again_data();
    void unchanged_archives_are_not_read_again();
    void pace_follows_the_rate_data();
    void pace_follows_the_rate();
    void program_prints_an_address_that_serves_the_feed();
    void program_refuses_bad_options_data();
    void program_refuses_bad_options();
};

void TestModServerFeed::feed_has_the_game_layout()
{
    QTemporaryDir dir;
    const QString quoted = u"FS25_A&B 'y' Ü"_s; // a name Windows can store too
    write_file(dir.filePath(quoted + u".zip"_s), STORED);
    write_file(dir.filePath(u"FS25_Deflated.zip"_s), DEFLATED);
    // Only the extension says zip here. The file is still expected in the feed with its hash, but
    // with author, version and title empty.
    write_file(dir.filePath(u"FS25_Plain.zip"_s), "no zip archive");
    ModServerOptions options;
    // Slash, plus and ü can change their meaning in a query, a plus for instance into a space. The
    // 200 below shows that the server reads back the same code that feed_url() wrote.
    options.code = u"c0de/+ü"_s;
    options.server.name = u"Hof \"Süd\" & <Co>"_s;
    options.server.map_name = u"Nordfeld & 'Süd'"_s;
    ModServer server(dir.path(), options);

    const Answer answer = fetch(server.feed_url());
    QCOMPARE(answer.status, 200);
    const Feed feed = parse_feed(answer.body);
    QCOMPARE(feed.error, QString());
    QCOMPARE(feed.server,
             (QStringList{u"Farming Simulator 25"_s, u"1.0.0.0"_s, u"Hof \"Süd\" & <Co>"_s, u"Nordfeld & 'Süd'"_s}));
    const auto hash = [&dir](const QString& name) { return giants_md5(dir.filePath(name + u".zip"_s)); };
    // List order counts in the comparison: the entries are expected by name, FS25_A before FS25_D
    // before FS25_P.
    const QList<FeedMod> expected{
        {quoted, u"Ä"_s, u"2.0"_s, hash(quoted), u"Stored"_s},
        {u"FS25_Deflated"_s, u"Hof & Feld"_s, u"1.0.0.1"_s, hash(u"FS25_Deflated"_s), u"Nur Deutsch"_s},
        {u"FS25_Plain"_s, {}, {}, hash(u"FS25_Plain"_s), {}},
    };
    QCOMPARE(feed.mods, expected);

    // Without --slots and --players: 16 places, nobody on the server.
    const ServerFeed facts = parse_server_feed(answer.body);
    QCOMPARE(facts.capacity, std::optional<int>(16));
    QCOMPARE(facts.players_used, std::optional<int>(0));
    QCOMPARE(answer.body.count("<Player"), 0);
    QCOMPARE(facts.name, std::optional<QString>(u"Hof \"Süd\" & <Co>"_s));

    // The program reads the same names and hashes from it.
    const ServerModList mods = get_server_mods(server.feed_url());
    QStringList read;
    for (const auto& [name, mod_hash] : mods)
        read.append(name + u' ' + mod_hash);
    QCOMPARE(read,
             (QStringList{quoted + u' ' + hash(quoted), u"FS25_Deflated "_s + hash(u"FS25_Deflated"_s),
                          u"FS25_Plain "_s + hash(u"FS25_Plain"_s)}));

    // A server left to choose its own code prints an address that works.
    ModServer chosen(dir.path());
    // The first server is still running here, so both have to serve the same folder side by side.
    QVERIFY(!chosen.code().isEmpty());
    QCOMPARE(parse_feed(fetch(chosen.feed_url()).body).mods, expected);
}

// The decoded code has to match exactly, letter case included: %41 is the letter A, so %41b3xY9
// decodes to Ab3xY9 and is accepted. The /mods.xml row carries no code and still expects 200.
void TestModServerFeed::feed_asks_for_the_code_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::newRow("the server's code") << u"/feed/dedicated-server-stats.xml?code=Ab3xY9"_s << 200;
    QTest::newRow("among other items") << u"/feed/dedicated-server-stats.xml?x=1&code=Ab3xY9"_s << 200;
    QTest::newRow("percent-encoded") << u"/feed/dedicated-server-stats.xml?code=%41b3xY9"_s << 200;
    QTest::newRow("another code") << u"/feed/dedicated-server-stats.xml?code=Ab3xY8"_s << 403;
    QTest::newRow("other letter case") << u"/feed/dedicated-server-stats.xml?code=ab3xy9"_s << 403;
    QTest::newRow("empty code") << u"/feed/dedicated-server-stats.xml?code="_s << 403;
    QTest::newRow("no code") << u"/feed/dedicated-server-stats.xml"_s << 403;
    QTest::newRow("the short alias") << u"/mods.xml"_s << 200;
}

void TestModServerFeed::feed_asks_for_the_code()
{
    QFETCH(QString, target);
    QFETCH(int, status);
    QTemporaryDir dir;
    write_file(dir.filePath(u"FS25_Deflated.zip"_s), DEFLATED);
    ModServerOptions options;
    options.code = u"Ab3xY9"_s;
    ModServer server(dir.path(), options);
    const Answer answer = fetch(server.base_url() + target);
    QCOMPARE(answer.status, status);
    const Feed feed = parse_feed(answer.body);
    // A refusal must not reveal the list either: parse_feed() has to find no mods in a 403 body,
    // and exactly the one archive in a 200 body.
    QCOMPARE(feed.mods.size(), status == 200 ? 1 : 0);
}

void TestModServerFeed::mod_desc_of_archives_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<ModDesc>("expected");
    QByteArray damaged = DEFLATED;
    // Index 81 is made of 30 bytes of fixed local header, 11 for the name modDesc.xml and 40 into
    // the compressed bytes. XOR with 0x55 flips four bits, so the byte is certain to change.
    damaged[30 + 11 + 40] = char(damaged[30 + 11 + 40] ^ 0x55); // inside the deflated data
    QTest::newRow("deflated") << DEFLATED << DEFLATED_DESC;
    // The comment moves the end record away from the last 22 bytes of the file, so the reader has
    // to search backwards for it.
    QTest::newRow("stored, with an archive comment") << STORED << STORED_DESC;
    // With zeros in the local header, the sizes have to come from the central directory.
    QTest::newRow("sizes after the data") << STREAMED << DEFLATED_DESC;
    QTest::newRow("only in a subfolder") << NESTED << ModDesc{};
    QTest::newRow("damaged data") << damaged << ModDesc{};
    QTest::newRow("cut short") << DEFLATED.left(DEFLATED.size() / 2) << ModDesc{};
    // An end record without a comment is 22 bytes long. It is intact here, but the central
    // directory it points to is not in the file.
    QTest::newRow("end record only") << DEFLATED.right(22) << ModDesc{};
    QTest::newRow("no zip archive") << QByteArray(4096, 'x') << ModDesc{};
    QTest::newRow("empty file") << QByteArray() << ModDesc{};
}

void TestModServerFeed::mod_desc_of_archives()
{
    QFETCH(QByteArray, archive);
    QFETCH(ModDesc, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mod.zip"_s);
    write_file(path, archive);
    const ModDesc desc = read_mod_desc(path);
    QCOMPARE(desc.author, expected.author);
    QCOMPARE(desc.version, expected.version);
    QCOMPARE(desc.title, expected.title);
}

void TestModServerFeed::mod_desc_documents_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<ModDesc>("expected");
    // The first three rows show the order of choice: with fr, de and en the title is E, without en
    // it is D, and with only fr and it the first in the document, F.
    QTest::newRow("English title taken") << QByteArray(
        "<modDesc><title><fr>F</fr><de>D</de><en>E</en></title></modDesc>")
                                         << ModDesc{{}, {}, u"E"_s};
    QTest::newRow("else German") << QByteArray("<modDesc><title><fr>F</fr><de>D</de></title></modDesc>")
                                 << ModDesc{{}, {}, u"D"_s};
    QTest::newRow("else the first") << QByteArray("<modDesc><title><fr>F</fr><it>I</it></title></modDesc>")
                                    << ModDesc{{}, {}, u"F"_s};
    QTest::newRow("plain title, trimmed") << QByteArray("<modDesc><title>\n  Plain &amp; simple \n</title></modDesc>")
                                          << ModDesc{{}, {}, u"Plain & simple"_s};
    // The same element names also occur inside store. Taking them at any depth would give X and 9
    // instead of Y and 1.0.
    QTest::newRow("only the root's children")
        << QByteArray("<modDesc><store><author>X</author><version>9</version></store>"
                      "<author>Y</author><version>1.0</version></modDesc>")
        << ModDesc{u"Y"_s, u"1.0"_s, {}};
    // The attribute without a value is an XML error. What was read before it is kept, author A and
    // title T, while version stays empty.
    QTest::newRow("broken later on") << QByteArray(
        "<modDesc><author>A</author><title><en>T</en></title><oops a=></modDesc>")
                                     << ModDesc{u"A"_s, {}, u"T"_s};
    QTest::newRow("empty") << QByteArray() << ModDesc{};
}

void TestModServerFeed::mod_desc_documents()
{
    QFETCH(QByteArray, document);
    QFETCH(ModDesc, expected);
    const ModDesc desc = parse_mod_desc(document);
    QCOMPARE(desc.author, expected.author);
    QCOMPARE(desc.version, expected.version);
    QCOMPARE(desc.title, expected.title);
}

void TestModServerFeed::unchanged_archives_are_not_read_again_data()
{
    // The archive is listed, then rewritten with other bytes of the same size, its modification
    // time set as given (seconds from now), and listed again.
    QTest::addColumn<qint64>("first_mtime");
    QTest::addColumn<qint64>("second_mtime");
    QTest::addColumn<bool>("remembered");
    // Size and stamp are both unchanged in this row, so the memo cannot notice the new bytes and
    // the first answer is expected again.
    QTest::newRow("old and unchanged stamp: remembered") << qint64(-3600) << qint64(-3600) << true;
    QTest::newRow("old, then a newer stamp: read again") << qint64(-3600) << qint64(-3599) << false;
    // Any difference in the stamp counts, not only a newer one: putting an older archive in place
    // has to cause a new reading too.
    QTest::newRow("old, then an older stamp: read again") << qint64(-3600) << qint64(-7200) << false;
    // The stamp lies 60 seconds ahead of the clock. A file that recent may change again without a
    // visible difference in its stamp, so equal stamps prove nothing yet.
    QTest::newRow("not settled yet: never remembered") << qint64(60) << qint64(60) << false;
}

void TestModServerFeed::unchanged_archives_are_not_read_again()
{
    QFETCH(qint64, first_mtime);
    QFETCH(qint64, second_mtime);
    QFETCH(bool, remembered);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"FS25_Deflated.zip"_s);
    // Taken once, so two equal offsets give exactly the same stamp even if a second passes between
    // the two writes.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    write_file(path, DEFLATED);
    set_file_mtime(path, now + first_mtime, 0);
    ListingMemo memo;
    const QList<ListedMod> first = mods_of_folder(dir.path(), &memo);
    QCOMPARE(first.size(), 1);
    QCOMPARE(first[0].hash, giants_md5(path));
    QCOMPARE(first[0].desc, DEFLATED_DESC);

    // The zero bytes fill STORED up to the length of DEFLATED, leaving only the stamp to reveal
    // the change. This works only while STORED is the shorter one; otherwise nothing is added and
    // the sizes differ.
    write_file(path, STORED + QByteArray(DEFLATED.size() - STORED.size(), '\0')); // same size
    set_file_mtime(path, now + second_mtime, 0);
    const QList<ListedMod> second = mods_of_folder(dir.path(), &memo);
    QCOMPARE(second.size(), 1);
    // For a remembered archive the outdated hash and description are the right result: they prove
    // that the memo answered.
    QCOMPARE(second[0].hash == first[0].hash, remembered);
    QCOMPARE(second[0].desc, remembered ? DEFLATED_DESC : STORED_DESC);
    if (!remembered)
        QCOMPARE(second[0].hash, giants_md5(path));
}

void TestModServerFeed::pace_follows_the_rate_data()
{
    QTest::addColumn<double>("rate_mb");
    for (const double rate : {0.01, 0.5, 1.0, 15.0, 40.0, 99.9, 100.0, 250.0, 1000.0})
        QTest::addRow("%g MB/s", rate) << rate;
}

void TestModServerFeed::pace_follows_the_rate()
{
    QFETCH(double, rate_mb);
    const Pace pace = pace_for_rate(rate_mb);
    // At 1000 MB/s both limits are reached: 1 MiB per millisecond is exactly 1000 MiB per second.
    // At 0.01 MB/s a step of 1 ms would need 10.49 bytes, and rounding to 10 or 11 is nearly 5
    // percent off, so a longer step is needed.
    QVERIFY(pace.bytes >= 1 && pace.bytes <= 1024 * 1024);
    QVERIFY(pace.ms >= 1 && pace.ms <= 10);
    // Converts the pace back to MiB per second. For example, 10486 bytes every 10 ms give 10486 *
    // 1000 / 10 / 1048576 = 1.00002.
    const double paced_mb = double(pace.bytes) * 1000.0 / pace.ms / (1024.0 * 1024.0);
    QVERIFY2(std::abs(paced_mb / rate_mb - 1.0) < 0.01, qPrintable(QString::number(paced_mb)));
}

void TestModServerFeed::program_prints_an_address_that_serves_the_feed()
{
    QTemporaryDir dir;
    write_file(dir.filePath(u"FS25_Deflated.zip"_s), DEFLATED);
    QProcess server;
    server.start(QStringLiteral(TILLMESH_MOD_SERVER_PROGRAM),
                 {dir.path(), u"--rate"_s, u"50"_s, u"--code"_s, u"Ab3xY9"_s, u"--name"_s, u"Hof Süd"_s, u"--map"_s,
                  u"Nordfeld"_s, u"--slots"_s, u"8"_s, u"--players"_s, u"3"_s});
    QVERIFY(server.waitForStarted(60000));
    QString address;
    QByteArray printed;
    // Output arrives in pieces and is collected until a complete line with the address is there.
    // If the program ends or stays silent for 60 seconds, the loop stops with an empty address and
    // the check below prints what was received.
    while (address.isEmpty() && server.waitForReadyRead(60000)) {
        printed += server.readAllStandardOutput();
        QStringList lines = QString::fromUtf8(printed).split(u'\n');
        lines.removeLast(); // not yet complete
        // The prefix "Modliste: " is 10 characters long, hence mid(10). trimmed() also drops a
        // carriage return left before the newline.
        for (const QString& line : lines)
            if (line.startsWith(u"Modliste: "_s))
                address = line.mid(10).trimmed();
    }
    QVERIFY2(address.endsWith(u"/feed/dedicated-server-stats.xml?code=Ab3xY9"_s), printed.constData());
    const QByteArray body = fetch(address).body;
    // The body is already held, so the server can be stopped before the checks, which leave the
    // function as soon as one fails.
    server.kill();
    server.waitForFinished(60000);
    const Feed feed = parse_feed(body);
    QCOMPARE(feed.error, QString());
    QCOMPARE(feed.server.mid(2), (QStringList{u"Hof Süd"_s, u"Nordfeld"_s}));
    QCOMPARE(feed.mods.size(), 1);
    QCOMPARE(feed.mods[0].title, DEFLATED_DESC.title);
    // The slots as the program reads them, with one Player element per player.
    const ServerFeed read = parse_server_feed(body);
    QCOMPARE(read.capacity, std::optional<int>(8));
    QCOMPARE(read.players_used, std::optional<int>(3));
    // The space after the name keeps a longer element name such as Players from being counted.
    QCOMPARE(body.count("<Player "), 3);
}

void TestModServerFeed::program_refuses_bad_options_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("no folder") << QStringList{u"--rate"_s, u"5"_s};
    QTest::newRow("rate zero") << QStringList{u"--rate"_s, u"0"_s};
    QTest::newRow("rate below zero") << QStringList{u"--rate"_s, u"-3"_s};
    QTest::newRow("rate no number") << QStringList{u"--rate"_s, u"fast"_s};
    QTest::newRow("rate with a comma") << QStringList{u"--rate"_s, u"1,5"_s};
    QTest::newRow("rate without value") << QStringList{u"--rate"_s};
    QTest::newRow("port too large") << QStringList{u"--port"_s, u"70000"_s};
    QTest::newRow("empty code") << QStringList{u"--code"_s, QString()};
    QTest::newRow("unknown option") << QStringList{u"--fast"_s};
    QTest::newRow("slots no number") << QStringList{u"--slots"_s, u"viele"_s};
    QTest::newRow("players below zero") << QStringList{u"--players"_s, u"-1"_s};
}

void TestModServerFeed::program_refuses_bad_options()
{
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    // Every other row gets an existing folder first, so that its option is the only thing left to
    // refuse. The row is found by its tag, which has to stay the same in both places.
    if (QTest::currentDataTag() != QByteArray("no folder"))
        options.prepend(dir.path());
    QProcess server;
    server.start(QStringLiteral(TILLMESH_MOD_SERVER_PROGRAM), options);
    // A program that accepted the options would go on serving, so a wrongly accepted option shows
    // as a failed wait after 60 seconds.
    QVERIFY(server.waitForFinished(60000));
    // Checked before the exit code, because exitCode() means nothing after a crash.
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 2);
    QVERIFY(QString::fromUtf8(server.readAllStandardError()).startsWith(u"Aufruf: tillmesh-mod-server"_s));
}

} // namespace tillmesh::test

TILLMESH_TEST_GUILESS_MAIN(tillmesh::test::TestModServerFeed)
#include "test_mod_server_feed.moc"
