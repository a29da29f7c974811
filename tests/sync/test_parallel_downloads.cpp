// Several downloads at once against loopback servers that pace every connection, cut bodies,
// ignore Range and answer 503 once: every archive ends identical, Stop ends them all, the free
// space counts every download in flight, and the summary counts what happened.

#include "sync_fixture.h"

#include "core/free_space.h"
#include "core/stop_event.h"
#include "inventory/hash_cache.h"
#include "inventory/mod_hash.h"
#include "loopback_server.h"
#include "mod_list_document.h"
#include "mod_server.h"
#include "server/download.h"
#include "support/test_main.h"
#include "sync/download_queue.h"

#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace tillmesh::test {

namespace {

// A qint64, so that products such as 18 * MIB are computed in 64 bits like the byte counts they
// are compared with.
constexpr qint64 MIB = 1024 * 1024;

// Computes from memory the hash the program must arrive at for the downloaded file. The name,
// without ".zip", goes into finish(), so equal bytes under two names must not be given one shared
// hash.
QString mod_hash_of(const QByteArray& data, const QString& name)
{
    ModHasher hasher;
    hasher.add(data);
    return hasher.finish(name);
}

// A game server on a loopback server: the mod list and, per archive, what its answers do.
struct MisbehavingServer {
    loopback::LoopbackServer server;
    // Order matters: the downloads are expected to start in the order of this list. Tests also
    // append entries to it directly, for mods that need no route because they are already present.
    QList<mod_server::ListedMod> listed;

    // An archive whose first answer is `first` and every later one the whole body with ranges.
    void add(const QString& name, const QByteArray& body, std::function<void(loopback::Response&)> first = {},
             double rate_mb = 0)
    {
        listed.append({name, mod_hash_of(body, name), {}});
        // Shared, so that copies of the handler count together, and atomic, so that of several
        // requests answered at the same time exactly one is the first.
        auto hits = std::make_shared<std::atomic<int>>(0);
        server.route("/mods/" + name.toUtf8() + ".zip", [body, first, hits, rate_mb](const loopback::Request&) {
            loopback::Response response = loopback::Response::text(200, body, "application/zip");
            // Ranges and pace are set before `first` is applied, so `first` can switch them off or
            // replace the whole answer, as the "busy" archive does with its 503.
            response.ranges = true;
            if (rate_mb > 0) {
                const mod_server::Pace pace = mod_server::pace_for_rate(rate_mb);
                response.pace_bytes = pace.bytes;
                response.pace_ms = pace.ms;
            }
            // The count goes up on each request, also when `first` is empty; the test for an empty
            // function keeps it from being called.
            if (++*hits == 1 && first)
                first(response);
            return response;
        });
    }
    QString modlist_url()
    {
        // The document is built from the list at this moment, so an entry appended after this call
        // would not be served.
        server.route("/mods.xml",
                     loopback::Response::text(200, mod_server::mod_list_document(listed), "application/xml"));
        return server.url(u"/mods.xml"_s);
    }
};

// Retry waits are counted, not sat through.
struct NoRetryWaits {
    NoRetryWaits()
    {
        // Returns at once instead of waiting and reports false once a stop was requested, so a
        // stop still takes effect between two attempts.
        set_retry_pause([](std::chrono::milliseconds) { return !stop_event.load(); });
    }
    // Runs also when a failed QVERIFY leaves the test function early, so the replacement does not
    // carry over into the next test.
    ~NoRetryWaits() { set_retry_pause({}); }
};

// Matches for example "1.5/3.0 MB (50.0%) • 2.0 MB/s". The anchors at both ends keep it from
// matching the tail of a label that counts several downloads.
const QRegularExpression SINGLE_LABEL(u"^\\d+\\.\\d/\\d+\\.\\d MB \\(\\d+\\.\\d%\\) \u2022 \\d+\\.\\d MB/s$"_s);
// The count is captured so that tests can hold it against the allowed number. It starts at 2,
// because a single download must use the form without a count.
const QRegularExpression
    PARALLEL_LABEL(u"^([2-9]) Downloads \u2022 \\d+\\.\\d/\\d+\\.\\d MB \\(\\d+\\.\\d%\\) \u2022 \\d+\\.\\d MB/s$"_s);

} // namespace

class TestParallelDownloads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The flag belongs to the whole program and stays set after a test that stops its run. Qt Test
    // calls init() before each test function and each data row, so every run starts with it
    // cleared.
    void init() { stop_event = false; }
    void parallel_label_data();
    void parallel_label();
    void every_archive_ends_identical();
    void stop_ends_every_download_in_flight();
    void free_space_counts_every_download_in_flight();
    void invalid_settings_are_said_once_data();
    void invalid_settings_are_said_once();
};

void TestParallelDownloads::parallel_label_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("expected");
    // 18 of 72 MiB are 25.0 %, and a speed of 4.8 * MIB bytes per second is shown as 4.8 MB/s:
    // "MB" in the labels means 1024 * 1024 bytes.
    QTest::newRow("three") << 3 << 18 * MIB << 72 * MIB << 4.8 * MIB
                           << u"3 Downloads • 18.0/72.0 MB (25.0%) • 4.8 MB/s"_s;
    // A total of 0 must give 0.0% and not a division by zero. A quarter of a MiB is 0.25 and is
    // expected as "0.2", the tie going to the even digit.
    QTest::newRow("unknown totals") << 2 << MIB / 4 << 0LL << 0.0 << u"2 Downloads • 0.2/0.0 MB (0.0%) • 0.0 MB/s"_s;
}

void TestParallelDownloads::parallel_label()
{
    QFETCH(int, count);
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(double, speed);
    QFETCH(QString, expected);
    QCOMPARE(parallel_progress_text(std::size_t(count), done, total, speed), expected);
}

void TestParallelDownloads::every_archive_ends_identical()
{
    SyncFolders f;
    NoRetryWaits no_waits;
    MisbehavingServer game;
    QStringList names;
    QList<QByteArray> bodies;
    // Name and body are appended together, so names[i] and bodies[i] belong to each other; the
    // checks after the run and the index 4 used below rely on that.
    const auto add = [&](const QString& name, std::function<void(loopback::Response&)> first, double rate) {
        const QByteArray body = archive_bytes(name.toUtf8(), 3 * MIB + 11);
        game.add(name, body, std::move(first), rate);
        names.append(name);
        bodies.append(body);
    };
    // At 8 MB/s an archive of about 3 MB takes over a third of a second, long enough for the three
    // to be in flight together.
    for (const QString& name : {u"paced1"_s, u"paced2"_s, u"paced3"_s})
        add(name, {}, 8.0);
    // The first answer breaks off after 1.5 MiB, about half the body. The retry may ask for the
    // rest, and the log check below accepts 1.0 or 1.5 MB as the point where it goes on.
    add(
        u"cut"_s, [](loopback::Response& r) { r.cut_after = 3 * MIB / 2; }, 0);
    add(
        u"norange"_s,
        [](loopback::Response& r) {
            r.cut_after = 3 * MIB / 2;
            r.ranges = false;
        },
        0);
    // Assigning a new response drops the body, the ranges and the pace set before, so the first
    // attempt gets a bare 503 and the second the complete archive.
    add(
        u"busy"_s, [](loopback::Response& r) { r = loopback::Response::text(503, "busy"); }, 0);
    // Later answers of "norange" ignore Range too.
    game.server.route("/mods/norange.zip",
                      [body = bodies[4], hits = std::make_shared<std::atomic<int>>(0)](const loopback::Request&) {
                          // bodies[4] belongs to "norange", the fifth name added. Its first answer
                          // is cut after 1.5 MiB; the retry then gets the whole body from byte 0,
                          // so appending that to the ".part" would give a damaged archive.
                          loopback::Response response = loopback::Response::text(200, body, "application/zip");
                          if (++*hits == 1)
                              response.cut_after = 3 * MIB / 2;
                          return response;
                      });
    write_file(f.mod(u"keep.zip"_s), archive_bytes("keep"));
    update_hash_cache(f.mods);
    // Listed with the hash of the file already in the mods folder, so this mod is up to date: it
    // must not be downloaded and appears as the one current mod in the summary.
    game.listed.append({u"keep"_s, giants_md5(f.mod(u"keep.zip"_s)), {}});
    Settings cfg = settings_for(f.game, game.modlist_url());
    SyncRecorders r;
    run_on_worker(cfg, r.view());

    for (qsizetype i = 0; i < names.size(); ++i) {
        QVERIFY2(read_file(f.mod(names[i] + u".zip"_s)) == bodies[i], qPrintable(names[i]));
        // The run must also have stored the hash of each new archive, under the mod's name without
        // ".zip"; a missing entry makes get<std::string>() throw.
        const Json cache = load_hash_cache();
        QCOMPARE(QString::fromStdString(cache[names[i].toStdString()]["hash"].get<std::string>()),
                 mod_hash_of(bodies[i], names[i]));
    }
    QStringList expected_files = names;
    expected_files.append(u"keep"_s);
    for (QString& file : expected_files)
        file += u".zip"_s;
    expected_files.sort();
    QCOMPARE(folder_listing(f.mods), expected_files); // no ".part" left

    const QStringList lines = masked_times(r.log.lines(), true);
    // Started in queue order.
    QStringList started;
    for (const QString& name : names)
        started.append(name + u": Download..."_s);
    // Compares the complete list of start lines, so a retry must not log a second "Download..."
    // line for its archive.
    QCOMPARE(lines.filter(u": Download..."_s), started);
    // Each of these lines must appear exactly once: one failed attempt gives one message, and the
    // second attempt succeeds.
    for (const QString& line : {u"cut: Download unterbrochen, neuer Versuch 2 von 3..."_s,
                                u"norange: Download unterbrochen, neuer Versuch 2 von 3..."_s,
                                u"norange: Server setzt nicht fort, Download von vorn"_s,
                                u"busy: Download unterbrochen, neuer Versuch 2 von 3..."_s})
        QVERIFY2(lines.count(line) == 1, qPrintable(line + u" in: "_s + lines.join(u" | "_s)));
    // The cut one goes on where its ".part" ends.
    QCOMPARE(lines.filter(QRegularExpression(u"^cut: Download wird bei 1\\.[05] MB fortgesetzt\\.\\.\\.$"_s)).size(),
             1);
    // Six downloaded, none restored, none moved, one current and none failed. Archives that needed
    // a second attempt count once, and as downloaded.
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{summary_line(6, u"M"_s, 0, 0, 1, 0), u"FERTIG"_s}));

    // The overall bar counts finished archives; the archive bar never leaves 0..1; every label is
    // one archive's or the sums of several (at most three at once).
    std::vector<double> expected_total{0.0};
    // The expected values are 0, 1/6, 2/6 and so on up to 1. The mod that is already current takes
    // no part in the division.
    for (int i = 1; i <= 6; ++i)
        expected_total.push_back(i / 6.0);
    QCOMPARE(r.total_bar.values(), expected_total);
    for (const double value : r.mod_bar.values())
        QVERIFY2(value >= 0.0 && value <= 1.0, qPrintable(QString::number(value)));
    const QStringList texts = r.label.texts();
    QCOMPARE(texts.first(), QString());
    QCOMPARE(texts.last(), u"✅ Alle Downloads abgeschlossen"_s);
    // Leaves out the first text, which is empty, and the last, which is the closing message; what
    // lies between has to be a progress label.
    for (const QString& text : texts.mid(1, texts.size() - 2)) {
        const QRegularExpressionMatch several = PARALLEL_LABEL.match(text);
        QVERIFY2(SINGLE_LABEL.match(text).hasMatch() || (several.hasMatch() && several.captured(1).toInt() <= 3),
                 qPrintable(text));
    }
}

void TestParallelDownloads::stop_ends_every_download_in_flight()
{
    SyncFolders f;
    MisbehavingServer game;
    const QStringList names{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    // At 1 MB/s none of the archives can finish before the stop, which comes with the first
    // progress. There are four of them for three places, so "d" is still waiting in the queue.
    for (const QString& name : names)
        game.add(name, archive_bytes(name.toUtf8(), 4 * MIB), {}, 1.0); // 4 s each
    write_file(f.mod(u"keep.zip"_s), archive_bytes("keep"));
    update_hash_cache(f.mods);
    game.listed.append({u"keep"_s, giants_md5(f.mod(u"keep.zip"_s)), {}});
    Settings cfg = settings_for(f.game, game.modlist_url());
    SyncRecorders r;
    // Stop as soon as bytes arrive; the overall bar's count then is final.
    std::atomic<std::size_t> finished_at_stop{0};
    r.mod_bar.on_set = [&](double value) {
        // The check of stop_event lets this act a single time, although progress goes on arriving
        // from the downloads until they have ended.
        if (value > 0 && !stop_event.load()) {
            // Taken before the stop is requested. The captured variables are still alive for late
            // calls, because run_on_worker returns after the workers have finished.
            finished_at_stop = r.total_bar.values().size();
            stop_sync(r.log);
        }
    };
    run_on_worker(cfg, r.view());

    // No archive finished after the stop, none started after it.
    QCOMPARE(r.total_bar.values().size(), finished_at_stop.load());
    const QStringList lines = r.log.lines();
    const qsizetype stop_at = lines.indexOf(u"Stop angefordert"_s);
    // indexOf gives -1 for a missing line, and the stop cannot be the first line of the log, so
    // this also guards the mid() below.
    QVERIFY(stop_at > 0);
    QVERIFY(lines.mid(stop_at).filter(u": Download..."_s).isEmpty());
    QVERIFY(!lines.contains(u"FERTIG"_s));
    // With no number configured three downloads run at once. The fourth is neither announced in
    // the log nor, as the next check shows, requested from the server.
    QCOMPARE(lines.filter(u": Download..."_s).size(), 3);
    QCOMPARE(game.server.hits("/mods/d.zip"), 0);
    // Looks at the final names alone: an archive that was broken off must not appear as a finished
    // ".zip".
    for (const QString& name : names)
        QVERIFY(!QFileInfo::exists(f.mod(name + u".zip"_s)));
    // The label says where the three stood: of their 12 MB together.
    const QString label = r.label.texts().last();
    QVERIFY2(QRegularExpression(u"^⛔ Gestoppt bei \\d+\\.\\d/12\\.0 MB$"_s).match(label).hasMatch(), qPrintable(label));
}

void TestParallelDownloads::free_space_counts_every_download_in_flight()
{
    SyncFolders f;
    MisbehavingServer game;
    // Both bodies send nothing after their headers until the run ends, so neither has written a
    // byte when the other asks for the space.
    const auto silent = [](loopback::Response& r) {
        r.stall_after = 0;
        r.stall_ms = -1;
    };
    game.add(u"twelve"_s, archive_bytes("twelve", 12 * MIB), silent);
    game.add(u"eight"_s, archive_bytes("eight", 8 * MIB), silent);
    write_file(f.mod(u"keep.zip"_s), archive_bytes("keep"));
    update_hash_cache(f.mods);
    game.listed.append({u"keep"_s, giants_md5(f.mod(u"keep.zip"_s)), {}});
    // 20 MB free: each fits alone with the reserve, both do not.
    install_free_space_probe([](const QString&) { return std::optional<qint64>(20 * MIB); });
    // The probe is installed for the whole program. A local object clears it when the function is
    // left, also when a check fails before the end.
    const struct Restore {
        ~Restore() { install_free_space_probe({}); }
    } restore;
    Settings cfg = settings_for(f.game, game.modlist_url());
    // Set explicitly, since the case needs both downloads in flight at the same time.
    cfg.set_text("parallel_downloads", u"2"_s);
    SyncRecorders r;
    // The one that fails moves the overall bar; the other is stopped then.
    r.total_bar.on_set = [&r](double value) {
        // The failed archive counts as finished and moves the bar from 0 to 1/2. The starting
        // value 0 must not trigger the stop, and without a stop the silent download would keep the
        // run from ending.
        if (value > 0)
            stop_sync(r.log);
    };
    run_on_worker(cfg, r.view());

    // Which of the two fails depends on timing, the figures do not: 12 + 8 + 4 = 24 MB are needed
    // in either order. Alone they would need 16 and 12 MB, both within the 20 MB that are free.
    const QStringList failures = r.log.lines().filter(u"Nicht genug Speicherplatz"_s);
    QVERIFY2(failures.size() == 1, qPrintable(r.log.lines().join(u" | "_s)));
    // Whichever asked second needs its own bytes, the other's and the 4 MiB reserve.
    QVERIFY2(failures[0].endsWith(u": Nicht genug Speicherplatz in "_s + QDir::toNativeSeparators(f.mods)
                                  + u": 24.0 MB nötig, 20.0 MB frei"_s),
             qPrintable(r.log.lines().join(u" | "_s)));
}

void TestParallelDownloads::invalid_settings_are_said_once_data()
{
    QTest::addColumn<QString>("parallel");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("valid, limited") << u"2"_s << u"8"_s << QStringList();
    // One value is no number, the other a number below the allowed range. Each message names the
    // setting, the rejected text and the value used instead, and the run still goes to its end.
    QTest::newRow("both invalid") << u"zehn"_s << u"-5"_s
                                  << QStringList{
                                         u"Gleichzeitige Downloads: \"zehn\" ist kein Wert von 1 bis 6, es gilt 3"_s,
                                         u"Max. Download MB/s: \"-5\" ist keine Zahl ab 0, es gilt 0 (ohne Grenze)"_s};
}

void TestParallelDownloads::invalid_settings_are_said_once()
{
    QFETCH(QString, parallel);
    QFETCH(QString, limit);
    QFETCH(QStringList, said);
    SyncFolders f;
    MisbehavingServer game;
    QList<QByteArray> bodies;
    // Four archives, one more than the largest number allowed in these rows, so the limit has
    // something to hold back.
    for (const char* name : {"a", "b", "c", "d"}) {
        bodies.append(archive_bytes(name, MIB + 3));
        game.add(QString::fromUtf8(name), bodies.last());
    }
    Settings cfg = settings_for(f.game, game.modlist_url());
    cfg.set_text("parallel_downloads", parallel);
    cfg.set_text("download_limit_mbs", limit);
    SyncRecorders r;
    run_on_worker(cfg, r.view());

    const QStringList lines = r.log.lines();
    // The two filtered lists are joined, so the order of the messages in the log does not matter,
    // but a repeated message would make the result longer than expected.
    QCOMPARE(lines.filter(u"Gleichzeitige Downloads"_s) + lines.filter(u"Max. Download MB/s"_s), said);
    QCOMPARE(lines.last(), u"FERTIG"_s);
    const QStringList names{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    for (qsizetype i = 0; i < names.size(); ++i)
        QVERIFY(read_file(f.mod(names[i] + u".zip"_s)) == bodies[i]);
    // Never more at once than the setting allows (three for an invalid one).
    const int most = parallel == u"2"_s ? 2 : 3;
    for (const QString& text : r.label.texts()) {
        const QRegularExpressionMatch several = PARALLEL_LABEL.match(text);
        // A label without a count belongs to a single download and passes; the others must not
        // name more downloads than the row allows, two for the valid setting and three for the
        // invalid one.
        QVERIFY2(!several.hasMatch() || several.captured(1).toInt() <= most, qPrintable(text));
    }
}

} // namespace tillmesh::test

TILLMESH_TEST_GUILESS_MAIN(tillmesh::test::TestParallelDownloads)
#include "test_parallel_downloads.moc"
