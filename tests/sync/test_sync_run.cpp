// End-to-end sync runs against game servers on 127.0.0.1 made from real folders.

#include "sync_fixture.h"

#include "core/stop_event.h"
#include "core/worker.h"
#include "inventory/hash_cache.h"
#include "inventory/mod_hash.h"
#include "inventory/mods_folder.h"
#include "loopback_server.h"
#include "mod_list_document.h"
#include "mod_server.h"
#include "support/event_wait.h"
#include "support/network.h"
#include "support/test_main.h"
#include "sync/sync_run.h"

#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;
using tillmesh::mod_server::ModServer;

namespace tillmesh::test {

namespace {

// Compared as a whole label text. Tests look for its absence as well as its presence: a stopped or
// failed run must not show it, and a run with nothing to download leaves the label empty.
const QString DONE_LABEL = u"✅ Alle Downloads abgeschlossen"_s;

// Runs `sync` on the test's thread; a failure fails the test with its text.
void run_here(Settings& cfg, SyncView view)
{
    try {
        // An exception from sync becomes a test failure here, whereas tests that use run_on_worker
        // expect the failure as a "FEHLER: " log line. QFAIL returns from this helper alone, so
        // the calling test still goes on to its own checks.
        sync(cfg, view);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
}

// Takes the mod name without ".zip". An absent entry comes back as a null Json, which lets callers
// test is_object() or compare two states without first checking that the key exists.
Json cache_entry(const QString& name)
{
    const Json cache = load_hash_cache();
    const auto it = cache.find(name.toStdString());
    return it == cache.end() ? Json() : *it;
}

// The cache entry of `name` describes the archive in the mods folder exactly.
void verify_entry_matches_file(const QString& mods, const QString& name)
{
    // `name` is the mod name, so callers that hold a file name cut the last four characters first.
    // The hash and the stamp are taken afresh from the archive on disk, which catches an entry
    // that still describes a replaced version.
    const QString path = mods + u'/' + name + u".zip"_s;
    const Json entry = cache_entry(name);
    QVERIFY2(entry.is_object(), qPrintable(name));
    // The list is compared in order, so an entry with the same three keys written in another
    // order, or with a fourth key, fails here.
    QStringList keys;
    for (const auto& [key, value] : entry.items())
        keys.append(QString::fromStdString(key));
    QCOMPARE(keys, (QStringList{u"hash"_s, u"size"_s, u"mtime"_s}));
    QCOMPARE(QString::fromStdString(entry["hash"].get<std::string>()), giants_md5(path));
    const FileStamp stamp = file_stamp(path);
    QCOMPARE(entry["size"].get<std::int64_t>(), stamp.size);
    QCOMPARE(entry["mtime"].get<double>(), stamp.mtime);
}

// A question that answers yes and calls `on_ask` first (the test presses Stop there).
class ActingQuestion final : public YesNoQuestion {
public:
    // May stay empty, in which case ask() just answers yes. It runs inside ask(), so from the
    // run's point of view the question is still open while the hook acts.
    std::function<void()> on_ask;
    // Written on the run's thread and read after run_on_worker has returned, so a plain int is
    // enough.
    int asked = 0;
    bool ask(const QString&, const QString&) override
    {
        ++asked;
        if (on_ask)
            on_ask();
        // Yes is the answer that would move archives, so a Stop pressed in on_ask has to win over
        // it for the folder to stay unchanged.
        return true;
    }
};

// A question that holds the run until the test releases it.
class HeldQuestion final : public YesNoQuestion {
public:
    // Released once ask() has been entered. The test acquires it to know that the run has reached
    // the question, instead of sleeping and hoping.
    QSemaphore asked;
    // Acquired by ask() without a timeout: the run stays blocked until the test releases it once.
    QSemaphore release;
    bool ask(const QString&, const QString&) override
    {
        // Signalling has to come before blocking. The other way round, the test would wait for the
        // question while the question waits for the test.
        asked.release();
        release.acquire();
        return false;
    }
};

} // namespace

// Has no members that carry state from test to test; folders, server, settings and recorders are
// locals of each test. What outlives a test is process-wide: the worker threads, the stop flag and
// the hash cache mutex. That is why cleanup() has to wait and why tests check that a new run
// lowers the flag.
class TestSyncRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A run that has reported its end is still unwinding on its thread; the next test (or the
    // end of the program) waits for it. On Windows a program that ends with a thread still in Qt
    // or OpenSSL can hang in its own exit: the thread is cut off holding a lock that the
    // libraries' teardown then waits for.
    void cleanup() { wait_for_workers(); }
    // Qt Test finds these slots by name and runs them in this order. A slot ending in _data fills
    // the rows for the slot of the same name without the suffix, which then runs once per row,
    // with cleanup() after each row.
    void mixed_folder_is_brought_in_line();
    void answering_no_keeps_unused_archives_and_still_downloads();
    void nothing_to_do_data();
    void nothing_to_do();
    void archive_copied_in_after_refresh_data();
    void archive_copied_in_after_refresh();
    void missing_mods_folder_ends_the_run_data();
    void missing_mods_folder_ends_the_run();
    void stop_during_a_download_keeps_the_old_archive();
    void stop_after_a_download_data();
    void stop_after_a_download();
    void a_run_keeps_the_server_it_started_with();
    void server_going_away_keeps_earlier_work();
    void failures_are_logged_with_a_readable_reason_data();
    void failures_are_logged_with_a_readable_reason();
    void second_start_is_refused_while_a_run_is_active();
    void stop_ends_the_run_at_every_step_data();
    void stop_ends_the_run_at_every_step();
};

// Covers the decisions of a run in one pass: keep, replace, fetch, move away, protect and refuse.
// The log is checked for order, the folders for the result, the server's request list for what
// must not have been asked for, and the cache for what the run recorded.
void TestSyncRun::mixed_folder_is_brought_in_line()
{
    SyncFolders f;
    const QString umlaut = u"Mod mit Ümlaut"_s;
    // The server's archives.
    write_file(f.served(u"alpha.zip"_s), archive_bytes("alpha"));
    // Same name, different bytes: the server has v2 and the player v1, so the hashes differ and
    // beta counts as outdated rather than missing.
    write_file(f.served(u"beta.zip"_s), archive_bytes("beta v2"));
    write_file(f.served(u"gamma.zip"_s), archive_bytes("gamma"));
    write_file(f.served(umlaut + u".zip"_s), archive_bytes("umlaut"));
    write_file(f.served(u"pdlcExtra.zip"_s), archive_bytes("pdlc on the server"));
    // The player's folder: one matching, one outdated, one unused, the protected ".zip", a local
    // pdlc archive and a file that is no archive.
    write_file(f.mod(u"alpha.zip"_s), archive_bytes("alpha"));
    write_file(f.mod(u"beta.zip"_s), archive_bytes("beta v1"));
    write_file(f.mod(u"unused.zip"_s), archive_bytes("unused"));
    write_file(f.mod(u".zip"_s), archive_bytes("protected"));
    // The client ignores pdlc entries of the server's list, so this local copy looks unused and
    // goes to the backup although the server has an archive of the same name.
    write_file(f.mod(u"pdlcExtra.zip"_s), archive_bytes("pdlc local"));
    write_file(f.mod(u"notes.txt"_s), "not an archive");
    update_hash_cache(f.mods); // the refresh at program start

    ModServer server(f.server);
    // Any hash will do, because these entries are refused for their names and the hash is never
    // used for a download.
    const QString some_hash = u"0123456789abcdef0123456789abcdef"_s;
    // Each name breaks a file name rule of Windows: steps to a parent folder with either slash,
    // device names in both cases and with an extension, a drive prefix, and a character that is
    // not allowed.
    const QStringList unsafe_names{u"../escape"_s, u"CON"_s, u"con.tar"_s, u"C:evil"_s,
                                   u"..\\up"_s,    u".."_s,  u"what?"_s,   u"nul"_s};
    for (const QString& unsafe : unsafe_names)
        server.list_extra(unsafe, some_hash);

    Settings cfg = settings_for(f.game, server.modlist_url());
    SyncRecorders r;
    run_here(cfg, r.view());

    // The server lists "Mod mit Ümlaut", alpha, beta, gamma (pdlc is left out by the client):
    // missing ones first, each in server order, then the outdated one.
    QStringList lines = r.log.lines();
    // Anchor for the two backup lines, whose order depends on the folder listing. Here it is index
    // 3, after the two loading lines and the line for the protected archive, so the moves are at 4
    // and 5.
    const qsizetype found_at = lines.indexOf(u"2 nicht verwendete Mods gefunden"_s);
    // Guards the mid() and remove() below: both lines after the anchor must exist, otherwise the
    // test stops here and prints the whole log.
    QVERIFY2(found_at >= 0 && found_at + 2 < lines.size(), qPrintable(lines.join(u" | ")));
    QStringList moved = lines.mid(found_at + 1, 2);
    moved.sort();
    QCOMPARE(moved, (QStringList{u"pdlcExtra.zip: → Backup"_s, u"unused.zip: → Backup"_s}));
    // With the two order-dependent lines checked and taken out, the rest of the log has a fixed
    // order and can be compared as one list.
    lines.remove(found_at + 1, 2);
    QStringList skipped;
    for (const QString& unsafe : unsafe_names)
        skipped.append(unsafe + u": übersprungen (kein gültiger Dateiname unter Windows)"_s);
    // Three at once: started in queue order; alpha is up to date.
    QCOMPARE(masked_times(lines),
             QStringList({u"Server laden..."_s, u"Lade Hash Cache..."_s, u": geschützt"_s,
                          u"2 nicht verwendete Mods gefunden"_s})
                 + skipped
                 + QStringList({
                     umlaut + u": Download..."_s,
                     u"gamma: Download..."_s,
                     u"beta: Download..."_s,
                     summary_line(3, u"0.0"_s, 0, 2, 1, 0),
                     u"FERTIG"_s,
                 }));
    QCOMPARE(r.question.asked().size(), std::size_t(1));
    QCOMPARE(r.question.asked()[0].first, u"Cleanup"_s);
    QCOMPARE(r.question.asked()[0].second, u"2 Mods sind nicht auf dem Server.\nIn Backup verschieben?"_s);

    // Folders are listed with a final slash and names in code unit order: "." before "M", "_"
    // after the capitals and before the small letters. The exact list also shows that no partial
    // download was left behind.
    QCOMPARE(folder_listing(f.mods),
             (QStringList{u".zip"_s, umlaut + u".zip"_s, u"_backup/"_s, u"alpha.zip"_s, u"beta.zip"_s, u"gamma.zip"_s,
                          u"notes.txt"_s}));
    QCOMPARE(folder_listing(f.mods + u"/_backup"_s), (QStringList{u"pdlcExtra.zip"_s, u"unused.zip"_s}));
    // The backup belongs inside the mods folder; nothing may appear next to it in the game folder.
    QCOMPARE(folder_listing(f.game), (QStringList{u"mods/"_s}));
    QCOMPARE(read_file(f.mod(u"beta.zip"_s)), archive_bytes("beta v2"));
    QCOMPARE(read_file(f.mod(umlaut + u".zip"_s)), archive_bytes("umlaut"));
    QCOMPARE(read_file(f.mod(u".zip"_s)), archive_bytes("protected"));

    // Only the list and the three archives were asked for: no unsafe name, no pdlc, no alpha.
    QStringList requests = server.requests();
    // Checked before sorting, since the list has to be the first request. value(0) gives an empty
    // string for an empty list, so a run without requests fails the comparison instead of reading
    // out of range.
    QCOMPARE(requests.value(0), u"/mods.xml"_s);
    // Three downloads run at once and may reach the server in any order, so their requests are
    // comparable only after sorting.
    requests.sort();
    QCOMPARE(
        requests,
        (QStringList{u"/mods.xml"_s, u"/mods/"_s + umlaut + u".zip"_s, u"/mods/beta.zip"_s, u"/mods/gamma.zip"_s}));

    // Covers the three archives just written and also alpha, whose entry from the earlier refresh
    // must still be right after the run has saved the cache.
    for (const QString& name : {umlaut, u"gamma"_s, u"beta"_s, u"alpha"_s})
        verify_entry_matches_file(f.mods, name);
    QStringList cached;
    const Json cache = load_hash_cache();
    for (const auto& [key, value] : cache.items())
        cached.append(QString::fromStdString(key));
    cached.sort();
    // Entries of the archives moved to the backup stay until the next refresh.
    QCOMPARE(cached, (QStringList{QString(), umlaut, u"alpha"_s, u"beta"_s, u"gamma"_s, u"pdlcExtra"_s, u"unused"_s}));

    // The bar moves by one share per finished archive, whatever its size: 0, then 1/3, 2/3 and 1
    // for three downloads. Vectors compare with ==, hence the divisions in place of rounded
    // decimals.
    const std::vector<double> expected_total{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0};
    QCOMPARE(r.total_bar.values(), expected_total);
    QCOMPARE(r.label.texts().last(), DONE_LABEL);
}

void TestSyncRun::answering_no_keeps_unused_archives_and_still_downloads()
{
    SyncFolders f;
    write_file(f.served(u"wanted.zip"_s), archive_bytes("wanted"));
    write_file(f.mod(u"old.zip"_s), archive_bytes("old"));
    update_hash_cache(f.mods);
    ModServer server(f.server);
    Settings cfg = settings_for(f.game, server.modlist_url());
    // The argument is the answer of the recorded question: false declines the move.
    SyncRecorders r(false);
    run_here(cfg, r.view());

    // No line with "→ Backup" and a count of 0 moves, yet the run goes on to its download:
    // declining the cleanup does not cancel the run.
    QCOMPARE(masked_times(r.log.lines()),
             (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"1 nicht verwendete Mods gefunden"_s,
                          u"wanted: Download..."_s, summary_line(1, u"0.0"_s, 0, 0, 0, 0), u"FERTIG"_s}));
    QCOMPARE(r.question.asked().at(0).second, u"1 Mods sind nicht auf dem Server.\nIn Backup verschieben?"_s);
    // old.zip is still in place and there is no "_backup/" entry, so declining must not create an
    // empty backup folder either.
    QCOMPARE(folder_listing(f.mods), (QStringList{u"old.zip"_s, u"wanted.zip"_s}));
    QCOMPARE(read_file(f.mod(u"wanted.zip"_s)), archive_bytes("wanted"));
    verify_entry_matches_file(f.mods, u"wanted"_s);
}

// The same run in two languages: the language setting picks the log texts, while the steps and
// their order stay the same.
void TestSyncRun::nothing_to_do_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("German") << u"de"_s
                            << QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"Alles aktuell: 2 Mods"_s,
                                           u"FERTIG"_s};
    QTest::newRow("English") << u"en"_s
                             << QStringList{u"Loading server..."_s, u"Loading hash cache..."_s,
                                            u"All up to date: 2 mods"_s, u"DONE"_s};
}

void TestSyncRun::nothing_to_do()
{
    QFETCH(QString, language);
    QFETCH(QStringList, expected);
    SyncFolders f;
    for (const char* name : {"one", "two"}) {
        write_file(f.served(QString::fromUtf8(name) + u".zip"_s), archive_bytes(name));
        write_file(f.mod(QString::fromUtf8(name) + u".zip"_s), archive_bytes(name));
    }
    // Gives the run cached hashes for both archives. Without them it would build the cache first
    // and log more lines than expected here.
    update_hash_cache(f.mods);
    // Kept as raw bytes, so the comparison at the end also notices a rewrite that changes no more
    // than key order or formatting.
    const QByteArray cache_before = read_file(QString::fromUtf8(HASH_CACHE_FILE));
    ModServer server(f.server);
    Settings cfg = settings_for(f.game, server.modlist_url());
    cfg.set_text("language", language);
    SyncRecorders r;
    run_here(cfg, r.view());

    // Compared without masked_times: a run with nothing to do logs no summary line and so no
    // duration that changes from run to run.
    QCOMPARE(r.log.lines(), expected);
    // The last run's label and bars are cleared, and nothing else is shown.
    QCOMPARE(r.total_bar.values(), std::vector<double>{0.0});
    QCOMPARE(r.mod_bar.values(), std::vector<double>{0.0});
    QCOMPARE(r.label.texts(), QStringList{QString()});
    QVERIFY(r.question.asked().empty());
    QCOMPARE(read_file(QString::fromUtf8(HASH_CACHE_FILE)), cache_before);
    QCOMPARE(server.requests(), QStringList{u"/mods.xml"_s});
}

// The two rows pin down when a run hashes local files itself. With a cache that has entries, an
// archive unknown to it counts as missing and is fetched again, even if its bytes are identical.
// With an empty cache the run hashes the folder first and finds the archive up to date.
void TestSyncRun::archive_copied_in_after_refresh_data()
{
    QTest::addColumn<bool>("cache_has_other_entries");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("cache with other entries: downloaded again")
        << true
        << QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"copied: Download..."_s,
                       summary_line(1, u"0.0"_s, 0, 0, 1, 0), u"FERTIG"_s};
    QTest::newRow("empty cache: hashed while the cache is built")
        << false
        << QStringList{
               u"Server laden..."_s,     u"Lade Hash Cache..."_s,    u"Kein Hash Cache gefunden. Erstelle Cache..."_s,
               u"copied: neu gehasht"_s, u"Alles aktuell: 1 Mods"_s, u"FERTIG"_s};
}

void TestSyncRun::archive_copied_in_after_refresh()
{
    QFETCH(bool, cache_has_other_entries);
    QFETCH(QStringList, expected);
    SyncFolders f;
    write_file(f.served(u"copied.zip"_s), archive_bytes("copied"));
    // known is both served and present, so it never needs a download. It is there to make the
    // cache non-empty and appears as the 1 up-to-date mod in the first row's summary.
    if (cache_has_other_entries) {
        write_file(f.served(u"known.zip"_s), archive_bytes("known"));
        write_file(f.mod(u"known.zip"_s), archive_bytes("known"));
        update_hash_cache(f.mods);
    }
    write_file(f.mod(u"copied.zip"_s), archive_bytes("copied")); // identical, after the refresh
    ModServer server(f.server);
    Settings cfg = settings_for(f.game, server.modlist_url());
    SyncRecorders r;
    run_here(cfg, r.view());

    QStringList lines = r.log.lines();
    // Removes a line about the helper archive if there is one, so that the expected lists deal
    // with copied alone. removeAll does nothing when no line matches.
    lines.removeAll(u"known: neu gehasht"_s);
    QCOMPARE(masked_times(lines), expected);
    // The request is the real difference between the rows: it must be there when the cache had
    // other entries and must not be there when the cache was built during the run.
    QCOMPARE(server.requests().contains(u"/mods/copied.zip"_s), cache_has_other_entries);
    QCOMPARE(read_file(f.mod(u"copied.zip"_s)), archive_bytes("copied"));
    verify_entry_matches_file(f.mods, u"copied"_s);
}

void TestSyncRun::missing_mods_folder_ends_the_run_data()
{
    QTest::addColumn<bool>("empty_game_folder");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("game folder without mods") << false << QString();
    // The message must still show the path with a single slash, the same text as for the row
    // without the suffix.
    QTest::newRow("game folder with a final slash") << false << u"/"_s;
    QTest::newRow("empty game folder: mods in the working directory") << true << QString();
}

void TestSyncRun::missing_mods_folder_ends_the_run()
{
    QFETCH(bool, empty_game_folder);
    QFETCH(QString, suffix);
    SyncFolders f;
    QVERIFY(QDir(f.mods).removeRecursively());
    // An empty game folder is a valid text and gives the relative path "mods". That differs from a
    // setting that is not there at all, which ends the run with a failure in another test.
    const QString game = empty_game_folder ? QString() : f.game + suffix;
    const QString shown = empty_game_folder ? u"mods"_s : f.mods;
    ModServer server(f.server);
    Settings cfg = settings_for(game, server.modlist_url());
    SyncRecorders r;
    run_here(cfg, r.view());
    const QStringList lines = r.log.lines();
    QCOMPARE(lines.size(), 1);
    // Separators are normalised first because the log may show the path in the platform's own
    // form, with backslashes on Windows.
    QCOMPARE(QDir::fromNativeSeparators(lines[0]), u"Mods Ordner nicht gefunden:\n"_s + shown);
    // The folder is checked before anything else: no request, no "Server laden..." line and no
    // cache file. The run returns normally, since an exception would have failed run_here.
    QVERIFY(server.requests().isEmpty());
    QVERIFY(!QFileInfo::exists(QString::fromUtf8(HASH_CACHE_FILE)));
}

// Two runs over the same folder. The first is stopped inside the body of big and must leave the
// old archive, its cache entry and the whole pieces received. The second must continue from those
// pieces and then fetch next, which the first run never reached.
void TestSyncRun::stop_during_a_download_keeps_the_old_archive()
{
    SyncFolders f;
    // Both queued mods are outdated; big comes first in server order.
    const QByteArray new_big = archive_bytes("big v2", 3 * 1024 * 1024);
    write_file(f.served(u"big.zip"_s), new_big);
    write_file(f.served(u"next.zip"_s), archive_bytes("next v2"));
    write_file(f.mod(u"big.zip"_s), archive_bytes("big v1"));
    write_file(f.mod(u"next.zip"_s), archive_bytes("next v1"));
    update_hash_cache(f.mods);
    const Json big_entry_before = cache_entry(u"big"_s);

    // A server that sends the first 64 KiB of the big archive and then stalls for a moment, so
    // the stop lands in the middle of the body.
    loopback::LoopbackServer server;
    // The list is built from the real served folder, so its hashes match the archives that the two
    // hand-made routes deliver.
    server.route("/mods.xml",
                 loopback::Response::text(200, mod_server::mod_list_document(mod_server::mods_of_folder(f.server)),
                                          "application/xml"));
    loopback::Response big = loopback::Response::file(f.served(u"big.zip"_s));
    big.stall_after = 64 * 1024;
    big.stall_ms = 300;
    // Lets the server answer a Range request, which the second run needs to fetch the rest without
    // starting again.
    big.ranges = true;
    server.route("/mods/big.zip", big);
    server.route("/mods/next.zip", loopback::Response::file(f.served(u"next.zip"_s)));

    Settings cfg = settings_for(f.game, server.url(u"/mods.xml"_s));
    cfg.set_text("parallel_downloads", u"1"_s); // one after the other: next waits for big
    SyncRecorders r;
    // Stop is pressed as soon as the first whole piece shows in the download label.
    r.label.on_text = [&r](const QString& text) {
        // The label may show the same amount more than once. The flag check keeps Stop to a single
        // press, and so "Stop angefordert" to a single log line.
        if (text.startsWith(u"1.0/3.0 MB"_s) && !stop_event.load())
            stop_sync(r.log);
    };
    run_on_worker(cfg, r.view());

    // The second argument also masks the amount of data as "M", since how much arrived before the
    // Stop took effect varies. A Stop inside a download shows in the label and adds no separate
    // "Stop" line, unlike one between two steps.
    QCOMPARE(masked_times(r.log.lines(), true),
             (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"big: Download..."_s, u"Stop angefordert"_s,
                          summary_line(0, u"M"_s, 0, 0, 0, 0)}));
    // The label tells where the download stands: the whole piece kept of the archive's 3 MB.
    QCOMPARE(r.label.texts().last(), u"⛔ Gestoppt bei 1.0/3.0 MB"_s);
    // New data goes to big.zip.part and replaces the archive only when complete, so v1 is still
    // readable after the Stop.
    QCOMPARE(read_file(f.mod(u"big.zip"_s)), archive_bytes("big v1"));
    // The whole piece received stays for the next run.
    QCOMPARE(folder_listing(f.mods), (QStringList{u"big.zip"_s, u"big.zip.part"_s, u"next.zip"_s}));
    // Exactly 1024 * 1024 bytes: whatever arrived of the second piece is dropped, so the size of
    // the partial file is a reliable point to resume from.
    QCOMPARE(read_file(f.mod(u"big.zip.part"_s)), new_big.left(1024 * 1024));
    // An entry updated too early would make the next run take the old archive for the new version
    // and skip it.
    QVERIFY(cache_entry(u"big"_s) == big_entry_before);
    QCOMPARE(server.hits("/mods/next.zip"), 0);
    // Just the reset at the start: the overall bar counts finished archives, and none was
    // finished.
    QCOMPARE(r.total_bar.values(), std::vector<double>{0.0});

    // The next run asks for the rest only.
    SyncRecorders again;
    run_on_worker(cfg, again.view());
    // The 2.0 MB in the summary is what this run received: 3 MB of big less the 1 MB kept from the
    // first run. The few bytes of next do not show at one decimal.
    QCOMPARE(masked_times(again.log.lines()),
             (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"big: Download..."_s,
                          u"big: Download wird bei 1.0 MB fortgesetzt..."_s, u"next: Download..."_s,
                          summary_line(2, u"2.0"_s, 0, 0, 0, 0), u"FERTIG"_s}));
    QCOMPARE(read_file(f.mod(u"big.zip"_s)), new_big);
    // With one download at a time big is requested before next, so big is the last but one
    // request. The range starts at 1048576, the size of the partial file, which is the first byte
    // still needed.
    QCOMPARE(server.requests().at(server.requests().size() - 2).header("Range"), QByteArray("bytes=1048576-"));
    QCOMPARE(folder_listing(f.mods), (QStringList{u"big.zip"_s, u"next.zip"_s}));
    verify_entry_matches_file(f.mods, u"big"_s);
}

// There are two downloads, so the bar stands at 1/2 after the first and 2/2 after the second. At
// 0.5 there is work left to give up, hence the "Stop" line and no "FERTIG". At 1.0 nothing is
// left, and the run ends as completed although Stop was pressed.
void TestSyncRun::stop_after_a_download_data()
{
    QTest::addColumn<double>("stop_at");
    QTest::addColumn<QStringList>("expected_tail");
    QTest::addColumn<QStringList>("expected_files");
    QTest::newRow("between two downloads")
        << 0.5
        << QStringList{u"first: Download..."_s, u"Stop angefordert"_s, u"Stop"_s, summary_line(1, u"0.0"_s, 0, 0, 1, 0)}
        << QStringList{u"first.zip"_s};
    QTest::newRow("after the last download")
        << 1.0
        << QStringList{u"first: Download..."_s, u"second: Download..."_s, u"Stop angefordert"_s,
                       summary_line(2, u"0.0"_s, 0, 0, 1, 0), u"FERTIG"_s}
        << QStringList{u"first.zip"_s, u"second.zip"_s};
}

void TestSyncRun::stop_after_a_download()
{
    QFETCH(double, stop_at);
    QFETCH(QStringList, expected_tail);
    QFETCH(QStringList, expected_files);
    SyncFolders f;
    write_file(f.served(u"first.zip"_s), archive_bytes("first"));
    write_file(f.served(u"second.zip"_s), archive_bytes("second"));
    write_file(f.served(u"unrelated.zip"_s), archive_bytes("unrelated")); // keeps the cache non-empty
    write_file(f.mod(u"unrelated.zip"_s), archive_bytes("unrelated"));
    update_hash_cache(f.mods);
    ModServer server(f.server);
    Settings cfg = settings_for(f.game, server.modlist_url());
    cfg.set_text("parallel_downloads", u"1"_s); // second starts only once first is recorded
    SyncRecorders r;
    // Stop is pressed once the overall bar has moved to `stop_at`, that is after the download,
    // the hash and the cache write of that archive.
    r.total_bar.on_set = [&r, stop_at](double value) {
        // Comparing doubles with == works here because 0.5 and 1.0 have exact binary forms.
        if (value == stop_at)
            stop_sync(r.log);
    };
    run_on_worker(cfg, r.view());

    QCOMPARE(masked_times(r.log.lines()), QStringList({u"Server laden..."_s, u"Lade Hash Cache..."_s}) + expected_tail);
    // "unrelated.zip" sorts after both other names, so appending it keeps the list in the order of
    // folder_listing.
    expected_files.append(u"unrelated.zip"_s);
    QCOMPARE(folder_listing(f.mods), expected_files);
    for (const QString& file : expected_files)
        verify_entry_matches_file(f.mods, file.chopped(4));
    const bool completed = stop_at == 1.0;
    QCOMPARE(r.label.texts().contains(DONE_LABEL), completed);
    // The flag stays raised until the next run lowers it.
    QVERIFY(stop_event.load());
    if (completed) {
        SyncRecorders again;
        // run_here calls sync directly, so this also shows that lowering the flag is part of the
        // run itself. If it stayed raised, a run after a Stop would end at once.
        run_here(cfg, again.view());
        QCOMPARE(again.log.lines().last(), u"FERTIG"_s);
        QVERIFY(!stop_event.load());
    }
}

// Two servers offer the same three archives, so the folder's contents could not tell them apart.
// The request lists do: a change of the address during a run must affect neither its remaining
// downloads nor their source.
void TestSyncRun::a_run_keeps_the_server_it_started_with()
{
    SyncFolders f;
    const QString other_folder = f.dir.filePath(u"other"_s);
    for (const char* name : {"a", "b", "c"}) {
        write_file(f.served(QString::fromUtf8(name) + u".zip"_s), archive_bytes(name));
        write_file(other_folder + u'/' + QString::fromUtf8(name) + u".zip"_s, archive_bytes(name));
    }
    write_file(f.mod(u"keep.zip"_s), archive_bytes("keep"));
    update_hash_cache(f.mods);
    ModServer first(f.server);
    ModServer second(other_folder);
    // Listed with the hash of the local file but not served: the run finds keep up to date, so it
    // neither asks about it nor requests it. Its cache entry also keeps the cache from being
    // empty.
    first.list_extra(u"keep"_s, giants_md5(f.mod(u"keep.zip"_s)));
    Settings cfg = settings_for(f.game, first.modlist_url());
    cfg.set_text("parallel_downloads", u"1"_s);
    SyncRecorders r;
    // A server is picked in the server list (or the settings are saved) while the run downloads.
    r.total_bar.on_set = [&](double value) {
        // Of the bar's values 0, 1/3, 2/3 and 1 only 1/3 passes, so the address changes once,
        // after a, while b and c are still to come.
        if (value > 0 && value < 0.5)
            cfg.set_text("modlist_url", second.modlist_url());
    };
    run_on_worker(cfg, r.view());

    QCOMPARE(r.log.lines().last(), u"FERTIG"_s);
    // Confirms that the setting really changed during the run; without this the request checks
    // would prove nothing.
    QCOMPARE(cfg.text("modlist_url"), std::optional<QString>(second.modlist_url()));
    QCOMPARE(first.requests(), (QStringList{u"/mods.xml"_s, u"/mods/a.zip"_s, u"/mods/b.zip"_s, u"/mods/c.zip"_s}));
    QVERIFY(second.requests().isEmpty());
    for (const char* name : {"a", "b", "c"}) {
        QCOMPARE(read_file(f.mod(QString::fromUtf8(name) + u".zip"_s)), archive_bytes(name));
        verify_entry_matches_file(f.mods, QString::fromUtf8(name));
    }

    // The next run goes to the server picked.
    SyncRecorders next;
    run_on_worker(cfg, next.view());
    // All three archives already match what the second server lists, so the list is its single
    // request.
    QCOMPARE(second.requests(), QStringList{u"/mods.xml"_s});
}

// Missing archives come before outdated ones, so the queue is a, c, b. The server closes after a,
// c fails and ends the run, and b is never tried. What a achieved, on disk and in the cache, has
// to survive the failure.
void TestSyncRun::server_going_away_keeps_earlier_work()
{
    SyncFolders f;
    for (const char* name : {"a", "b", "c"})
        write_file(f.served(QString::fromUtf8(name) + u".zip"_s), archive_bytes(name));
    write_file(f.mod(u"b.zip"_s), archive_bytes("b old"));
    update_hash_cache(f.mods);
    const Json b_before = cache_entry(u"b"_s);
    auto server = std::make_unique<ModServer>(f.server);
    // Taken while the server is running, because the address is needed for the check of the error
    // text after it has closed.
    const QString base = server->base_url();
    Settings cfg = settings_for(f.game, server->modlist_url());
    cfg.set_text("parallel_downloads", u"1"_s);
    SyncRecorders r;
    r.total_bar.on_set = [&](double value) {
        if (value > 0)
            server->close(); // the server goes away after the first archive
    };
    run_on_worker(cfg, r.view());

    QStringList lines = r.log.lines();
    QCOMPARE(lines.mid(0, 4),
             (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"a: Download..."_s, u"c: Download..."_s}));
    // Four lines checked above, then the summary at index 4 and the failure at 5. Once the summary
    // is removed the failure moves to index 4, which is why the same index is read twice.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(masked_times({lines[4]}), QStringList{summary_line(1, u"0.0"_s, 0, 0, 0, 0)});
    lines.removeAt(4);
    qInfo().noquote() << lines[4];
    QVERIFY2(lines[4].startsWith(u"FEHLER: "_s), qPrintable(lines[4]));
    QVERIFY2(lines[4].contains(base + u"/mods/c.zip"_s), qPrintable(lines[4]));
    QCOMPARE(read_file(f.mod(u"a.zip"_s)), archive_bytes("a"));
    verify_entry_matches_file(f.mods, u"a"_s);
    QCOMPARE(read_file(f.mod(u"b.zip"_s)), archive_bytes("b old"));
    // b was queued but not reached, so it must still be recorded as the old version and be found
    // outdated by the next run.
    QVERIFY(cache_entry(u"b"_s) == b_before);
    QCOMPARE(folder_listing(f.mods), (QStringList{u"a.zip"_s, u"b.zip"_s}));
    QVERIFY(!r.label.texts().contains(DONE_LABEL));
}

// lines_before shows how far a run gets before it fails: no line for the game folder, "Server
// laden..." for the address or the list, and the hash cache line as well for a bad cache. Texts in
// reason_parts may hold placeholders too, including "{gone}" for an address that refuses
// connections.
void TestSyncRun::failures_are_logged_with_a_readable_reason_data()
{
    QTest::addColumn<QString>("settings");      // "{game}" and "{server}" are filled in
    QTest::addColumn<QByteArray>("cache_file"); // written when not null
    QTest::addColumn<QStringList>("lines_before");
    QTest::addColumn<QStringList>("reason_parts");

    const QStringList loading{u"Server laden..."_s};
    const QStringList both{u"Server laden..."_s, u"Lade Hash Cache..."_s};
    QTest::newRow("no game folder") << uR"({"modlist_url": "{server}/mods.xml"})"_s << QByteArray() << QStringList()
                                    << QStringList{u"ls25_folder"_s};
    QTest::newRow("game folder not text") << uR"({"ls25_folder": 7, "modlist_url": "{server}/mods.xml"})"_s
                                          << QByteArray() << QStringList() << QStringList{u"ls25_folder"_s};
    QTest::newRow("no mod list address") << uR"({"ls25_folder": "{game}"})"_s << QByteArray() << loading
                                         << QStringList{u"modlist_url"_s};
    QTest::newRow("mod list address not text") << uR"({"ls25_folder": "{game}", "modlist_url": null})"_s << QByteArray()
                                               << loading << QStringList{u"modlist_url"_s};
    QTest::newRow("mod list not found") << uR"({"ls25_folder": "{game}", "modlist_url": "{server}/missing.xml"})"_s
                                        << QByteArray() << loading << QStringList{u"{server}/missing.xml"_s, u"404"_s};
    QTest::newRow("server unreachable") << uR"({"ls25_folder": "{game}", "modlist_url": "{gone}/mods.xml"})"_s
                                        << QByteArray() << loading << QStringList{u"{gone}/mods.xml"_s};
    // JSON cut off in the middle. The reason must name the file and contain "gelöscht", while the
    // run itself leaves the file alone, as the test checks at its end.
    QTest::newRow("unreadable cache") << uR"({"ls25_folder": "{game}", "modlist_url": "{server}/mods.xml"})"_s
                                      << QByteArray("{\"a\": {\"hash\": ") << both
                                      << QStringList{u"mod_hash_cache.json"_s, u"gelöscht"_s};
    // Valid JSON whose entry lacks the hash. Here the reason must also name the entry, "a" in
    // quotes, and not the file alone.
    QTest::newRow("cache entry without hash") << uR"({"ls25_folder": "{game}", "modlist_url": "{server}/mods.xml"})"_s
                                              << QByteArray(R"({"a": {"size": 1, "mtime": 2.5}})") << both
                                              << QStringList{u"mod_hash_cache.json"_s, u"\"a\""_s, u"gelöscht"_s};
}

void TestSyncRun::failures_are_logged_with_a_readable_reason()
{
    QFETCH(QString, settings);
    QFETCH(QByteArray, cache_file);
    QFETCH(QStringList, lines_before);
    QFETCH(QStringList, reason_parts);
    SyncFolders f;
    write_file(f.served(u"a.zip"_s), archive_bytes("a"));
    ModServer server(f.server);
    const QString gone = u"http://127.0.0.1:%1"_s.arg(refused_port());
    // Takes its text by value because replace() changes the string in place. It serves both the
    // settings and the expected reasons, so the two always name the same folder and ports.
    const auto fill = [&](QString text) {
        return text.replace(u"{game}"_s, f.game).replace(u"{server}"_s, server.base_url()).replace(u"{gone}"_s, gone);
    };
    // Null means "write no cache file". isNull() keeps that apart from a file that exists with no
    // content.
    if (!cache_file.isNull())
        write_file(QString::fromUtf8(HASH_CACHE_FILE), cache_file);
    // The folder is pasted into the JSON text unescaped, so it must not contain a backslash or a
    // quotation mark.
    Settings cfg(Json::parse(fill(settings).toStdString()));
    SyncRecorders r;
    // The worker path is needed here: the test is about the log line, and run_here would turn an
    // exception from sync into a test failure.
    run_on_worker(cfg, r.view());

    const QStringList lines = r.log.lines();
    // Exactly one line more, the failure itself: these runs end before any download and log no
    // summary.
    QCOMPARE(lines.size(), lines_before.size() + 1);
    QCOMPARE(lines.mid(0, lines_before.size()), lines_before);
    const QString failure = lines.last();
    qInfo().noquote() << failure;
    QVERIFY2(failure.startsWith(u"FEHLER: "_s), qPrintable(failure));
    for (const QString& part : reason_parts)
        QVERIFY2(failure.contains(fill(part)), qPrintable(failure + u" lacks "_s + fill(part)));
    QVERIFY(!QFileInfo::exists(f.mod(u"a.zip"_s)));
    if (!cache_file.isNull())
        QCOMPARE(read_file(QString::fromUtf8(HASH_CACHE_FILE)), cache_file);
}

// Holds a run at its question to get a stable moment at which it is certainly active. Then it
// tries a second start and a refresh, presses Stop, and lets the run end before starting a new
// one.
void TestSyncRun::second_start_is_refused_while_a_run_is_active()
{
    SyncFolders f;
    write_file(f.served(u"wanted.zip"_s), archive_bytes("wanted"));
    write_file(f.mod(u"old.zip"_s), archive_bytes("old"));
    update_hash_cache(f.mods);
    ModServer server(f.server);
    Settings cfg = settings_for(f.game, server.modlist_url());
    SyncRecorders r;
    HeldQuestion held;
    SyncView view{r.log, r.mod_bar, r.total_bar, r.label, held};
    // The callbacks own a share of the counter, so it stays valid even if the test returns early
    // while the run is alive. It is atomic because the run's side increments it while this thread
    // polls.
    auto finished = std::make_shared<std::atomic<int>>(0);
    QVERIFY(start_sync(cfg, view, [finished] { ++*finished; }));
    QVERIFY(held.asked.tryAcquire(1, EVENT_TIMEOUT_MS)); // the run waits for the answer

    // A refused start must not call its callback either. The counter would reach 2 if it did,
    // which the last line of the test checks.
    QVERIFY(!start_sync(cfg, view, [finished] { ++*finished; }));
    // The run holds the hash cache lock, so no refresh can write the cache file in between.
    bool refresh_could_lock = true;
    std::thread refresh([&refresh_could_lock] {
        refresh_could_lock = hash_cache_mutex().try_lock();
        // If the lock was free it has to be given back, or the run and the tests after this one
        // would block on a mutex whose owner has ended.
        if (refresh_could_lock)
            hash_cache_mutex().unlock();
    });
    // Joining first makes it safe to read the plain bool that the other thread wrote.
    refresh.join();
    QVERIFY(!refresh_could_lock);
    // Stop while the question is open is seen before the first download.
    stop_sync(r.log);
    // Has to follow stop_sync. Released earlier, the run could get past the check and request
    // wanted.zip before the flag is up.
    held.release.release();
    QTRY_VERIFY_WITH_TIMEOUT(finished->load() == 1, EVENT_TIMEOUT_MS);
    QCOMPARE(masked_times(r.log.lines()),
             (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"1 nicht verwendete Mods gefunden"_s,
                          u"Stop angefordert"_s, u"Stop"_s, summary_line(0, u"0.0"_s, 0, 0, 0, 0)}));
    QCOMPARE(server.requests(), QStringList{u"/mods.xml"_s});

    // Once the run has ended a new one starts, and it lowers the flag again.
    SyncRecorders next(false);
    run_on_worker(cfg, next.view());
    QCOMPARE(next.log.lines().last(), u"FERTIG"_s);
    // Still 1: neither the refused start nor the later run, which has its own callback, has
    // touched this counter.
    QCOMPARE(finished->load(), 1);
}

void TestSyncRun::stop_ends_the_run_at_every_step_data()
{
    // The step at which Stop is pressed: the line logged just before it, or the question.
    QTest::addColumn<QString>("stop_at");
    QTest::addColumn<bool>("refresh_running");  // another task holds the hash cache meanwhile
    QTest::addColumn<bool>("cache_built");      // the cache is there before the run
    QTest::addColumn<QStringList>("unused");    // archives of the mods folder the server does not list
    QTest::addColumn<QStringList>("backed_up"); // listed archives the backup holds in the listed version
    QTest::addColumn<QStringList>("lines");     // the log after "Server laden..."
    QTest::addColumn<QStringList>("mods_after");
    QTest::addColumn<QStringList>("backup_after");

    const QString wait = u"Warte auf die laufende Hash-Berechnung..."_s;
    const QString loading = u"Lade Hash Cache..."_s;
    const QString found_one = u"1 nicht verwendete Mods gefunden"_s;
    // What a Stop between two steps adds to the log: the request, its effect and a summary of
    // zeros. Rows in which some work was done before the Stop use the first two lines and a
    // summary of their own.
    const QStringList stopped{u"Stop angefordert"_s, u"Stop"_s, summary_line(0, u"0.0"_s, 0, 0, 0, 0)};
    // The lock is held by the test for the whole run, so the run can end only by noticing the Stop
    // while it waits. The line about loading the cache never appears.
    QTest::newRow("waiting for a running refresh")
        << wait << true << true << QStringList() << QStringList() << QStringList{wait} + stopped
        << QStringList{u"keep.zip"_s} << QStringList();
    // Two archives are to be hashed and Stop follows the first. The log must show that one alone,
    // and the test then checks that its hash was saved.
    QTest::newRow("building the cache") << u"{first}: neu gehasht"_s << false << false << QStringList() << QStringList()
                                        << QStringList{loading, u"Kein Hash Cache gefunden. Erstelle Cache..."_s,
                                                       u"{first}: neu gehasht"_s}
            + stopped << QStringList{u"keep.zip"_s, u"later.zip"_s}
                                        << QStringList();
    QTest::newRow("before the question") << found_one << false << true << QStringList{u"old.zip"_s} << QStringList()
                                         << QStringList{loading, found_one} + stopped
                                         << QStringList{u"keep.zip"_s, u"old.zip"_s} << QStringList();
    // Log and folders are the same as in the row above; the rows differ in whether the question
    // was asked at all, 0 times there and once here.
    QTest::newRow("while the question is open")
        << u"question"_s << false << true << QStringList{u"old.zip"_s} << QStringList()
        << QStringList{loading, found_one} + stopped << QStringList{u"keep.zip"_s, u"old.zip"_s} << QStringList();
    // "{moved}" is whichever of the two the folder lists first, "{stayed}" the other.
    QTest::newRow("between two moves into the backup")
        << u"{moved}: → Backup"_s << false << true << QStringList{u"first.zip"_s, u"second.zip"_s} << QStringList()
        << QStringList{loading,    u"2 nicht verwendete Mods gefunden"_s, u"{moved}: → Backup"_s, stopped[0],
                       stopped[1], summary_line(0, u"0.0"_s, 0, 1, 0, 0)}
        << QStringList{u"_backup/"_s, u"keep.zip"_s, u"{stayed}"_s} << QStringList{u"{moved}"_s};
    // Here the summary counts 1 restored and 1 up to date, which is keep. b stays in the backup
    // for a later run.
    QTest::newRow("between two restores")
        << u"a: aus Backup wiederhergestellt"_s << false << true << QStringList() << QStringList{u"a"_s, u"b"_s}
        << QStringList{loading, u"a: aus Backup wiederhergestellt"_s, stopped[0], stopped[1],
                       summary_line(0, u"0.0"_s, 1, 0, 1, 0)}
        << QStringList{u"_backup/"_s, u"a.zip"_s, u"keep.zip"_s} << QStringList{u"b.zip"_s};
}

// wanted.zip is served but not in the mods folder, so every row has a download ahead of it. The
// single request for the list shows that the Stop came in time.
void TestSyncRun::stop_ends_the_run_at_every_step()
{
    QFETCH(QString, stop_at);
    QFETCH(bool, refresh_running);
    QFETCH(bool, cache_built);
    QFETCH(QStringList, unused);
    QFETCH(QStringList, backed_up);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, mods_after);
    QFETCH(QStringList, backup_after);
    SyncFolders f;
    write_file(f.served(u"wanted.zip"_s), archive_bytes("wanted")); // what the run would download next
    write_file(f.served(u"keep.zip"_s), archive_bytes("keep"));
    write_file(f.mod(u"keep.zip"_s), archive_bytes("keep"));
    if (!cache_built)
        write_file(f.mod(u"later.zip"_s), archive_bytes("later")); // listed after keep in a folder of its own
    for (const QString& file : unused)
        write_file(f.mod(file), archive_bytes(file.toUtf8()));
    for (const QString& name : backed_up) {
        write_file(f.served(name + u".zip"_s), archive_bytes(name.toUtf8()));
        write_file(f.mods + u"/_backup/"_s + name + u".zip"_s, archive_bytes(name.toUtf8()));
    }
    // Runs once the folder is complete, so the cache covers the unused archives too. Rows without
    // it leave the hashing to the run.
    if (cache_built)
        update_hash_cache(f.mods);
    ModServer server(f.server);
    // later.zip is not in the served folder, so it is added to the list by hand with its true
    // hash. Otherwise it would count as unused.
    if (!cache_built)
        server.list_extra(u"later"_s, giants_md5(f.mod(u"later.zip"_s)));
    Settings cfg = settings_for(f.game, server.modlist_url());
    SyncRecorders r;
    ActingQuestion question;
    // Captures stop_at by reference, so the placeholders filled in further down take effect before
    // the run starts. stop_sync writes to the same log, but its line never equals stop_at, so Stop
    // is pressed once.
    r.log.on_line = [&](const QString& line) {
        if (line == stop_at)
            stop_sync(r.log);
    };
    question.on_ask = [&] {
        if (stop_at == u"question"_s)
            stop_sync(r.log);
    };
    SyncView view{r.log, r.mod_bar, r.total_bar, r.label, question};
    // The refresh and the backup take the archives in listing order.
    const QStringList listed = QDir(f.mods).entryList({u"*.zip"_s}, QDir::Files, QDir::Unsorted);
    // Has two names in the row about moves and none in the others, which is what the size check in
    // fill relies on.
    const QStringList listed_unused = QStringList(listed).filter(QRegularExpression(u"^(first|second)"_s));
    const auto fill = [&](QString text) {
        // "{first}" becomes a mod name without ".zip", as in the hashing lines. "{moved}" and
        // "{stayed}" keep the extension, as in the backup lines and folder listings. The list is
        // never empty, since keep.zip is there in every row.
        text.replace(u"{first}"_s, listed.first().chopped(4));
        if (listed_unused.size() == 2)
            text.replace(u"{moved}"_s, listed_unused[0]).replace(u"{stayed}"_s, listed_unused[1]);
        return text;
    };
    stop_at = fill(stop_at);
    for (QStringList* texts : {&lines, &mods_after, &backup_after})
        for (QString& text : *texts)
            text = fill(text);
    // Sorted after filling, because the real name decides the position: "first.zip" belongs before
    // "keep.zip", "second.zip" after it.
    mods_after.sort();

    // Created unlocked; just the row about a running refresh takes the lock.
    HashCacheLock refresh(hash_cache_mutex(), std::defer_lock);
    if (refresh_running)
        refresh.lock(); // held by this thread until the run has ended
    run_on_worker(cfg, view);
    // Released after run_on_worker has returned. Unlocking earlier would let the run get the cache
    // in the normal way and hide a wait that ignores Stop.
    if (refresh_running)
        refresh.unlock();

    QCOMPARE(masked_times(r.log.lines()), QStringList{u"Server laden..."_s} + lines);
    QCOMPARE(server.requests(), QStringList{u"/mods.xml"_s});
    // Moves happen only after a yes, so a backup line in the expected log implies one question.
    // Stopping at the line before the question implies none.
    const bool asked = stop_at == u"question"_s || !lines.filter(u"→ Backup"_s).isEmpty();
    QCOMPARE(question.asked, asked ? 1 : 0);
    QCOMPARE(folder_listing(f.mods), mods_after);
    if (!backup_after.isEmpty())
        QCOMPARE(folder_listing(f.mods + u"/_backup"_s), backup_after);
    QVERIFY(!r.label.texts().contains(DONE_LABEL));
    if (!cache_built) {
        // Only the archive committed before the Stop is in the cache.
        const Json cache = load_hash_cache();
        QCOMPARE(cache.size(), std::size_t(1));
        // Index 2 of the expected lines is the hashing line, after loading and "Kein Hash Cache
        // gefunden". Cutting its suffix leaves the mod name, which is the key in the cache.
        QVERIFY(cache.contains(lines[2].chopped(QString(u": neu gehasht"_s).size()).toStdString()));
    }
}

} // namespace tillmesh::test

// The class with Q_OBJECT is defined in this .cpp and not in a header, so its moc output has to be
// included at the end, after the definition.
TILLMESH_TEST_GUILESS_MAIN(tillmesh::test::TestSyncRun)
#include "test_sync_run.moc"
