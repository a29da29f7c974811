// Sync runs whose downloads go wrong for one mod, or for the whole run: checked against the list,
// carried on, names made safe, stops while the mod list is fetched, leftovers removed.

#include "sync_fixture.h"

#include "core/stop_event.h"
#include "inventory/hash_cache.h"
#include "inventory/mod_hash.h"
#include "loopback_server.h"
#include "mod_list_document.h"
#include "mod_server.h"
#include "server/download.h"
#include "support/test_main.h"
#include "sync/sync_run.h"

#include <QCryptographicHash>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using tillmesh::mod_server::ModServer;

namespace tillmesh::test {

namespace {

// Looked for only to prove its absence: a run with a failed mod must not end on this text, even
// though its total bar fills up.
const QString DONE_LABEL = u"✅ Alle Downloads abgeschlossen"_s;
// Has the 32 hex digits of an MD5, so the program takes it as a real hash and compares against it,
// unlike the "not-a-hash" used further down.
const QString WRONG_HASH = u"0123456789abcdef0123456789abcdef"_s;

// Runs the sync on the calling thread, so log, bars and files are final when it returns. An
// exception that escapes sync() is a test failure; QFAIL leaves only this helper, and the test
// then goes on to its own checks.
void run_here(Settings& cfg, SyncView view)
{
    try {
        sync(cfg, view);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
}

// Loads the cache anew on each call, so a value taken before a run can be compared with one taken
// after it. A mod without an entry gives a null string, which equals no real hash.
QString cached_hash(const QString& name)
{
    const Json cache = load_hash_cache();
    const auto it = cache.find(name.toStdString());
    return it == cache.end() ? QString() : QString::fromStdString((*it)["hash"].get<std::string>());
}

} // namespace

// Each test builds its own folders and server, so the order of the tests does not matter. The
// retry pause is set outside these objects, which is why the test that replaces it also puts it
// back.
class TestSyncDownloads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void one_failing_mod_does_not_stop_the_others_data();
    void one_failing_mod_does_not_stop_the_others();
    void a_list_hash_that_is_no_mod_hash_installs_unchecked();
    void names_with_url_characters_fetch_their_own_archive();
    void too_little_disk_space_fails_that_mod_only();
    void stop_while_the_mod_list_trickles_ends_the_run();
    void leftover_parts_go_at_the_end_of_a_run();
    void a_body_short_every_time_fails_that_mod_and_keeps_its_part();
};

// Both rows must leave the same files and cache behind; they differ in the logged reason and in
// how often b is requested.
void TestSyncDownloads::one_failing_mod_does_not_stop_the_others_data()
{
    QTest::addColumn<bool>("mismatch"); // else the archive is missing on the server (404)
    QTest::newRow("404") << false;
    QTest::newRow("hash differs from the list twice") << true;
}

void TestSyncDownloads::one_failing_mod_does_not_stop_the_others()
{
    QFETCH(bool, mismatch);
    SyncFolders f;
    write_file(f.served(u"a.zip"_s), archive_bytes("a"));
    write_file(f.served(u"c.zip"_s), archive_bytes("c"));
    // b is on the list in both rows through list_extra below; only this file decides whether its
    // request gets an archive or a 404.
    if (mismatch)
        write_file(f.served(u"b.zip"_s), archive_bytes("b as served"));
    // An outdated copy gives the failing download something to destroy: it may be replaced only
    // once a new archive has passed its check.
    write_file(f.mod(u"b.zip"_s), archive_bytes("b old"));
    write_file(f.mod(u"keep.zip"_s), archive_bytes("keep"));
    // Must come before b_before is read: it records the hashes of b and keep that the checks after
    // the run rely on.
    update_hash_cache(f.mods);
    const QString b_before = cached_hash(u"b"_s);
    ModServer server(f.server);
    server.list_extra(u"b"_s, WRONG_HASH); // the list's hash for b; no archive matches it
    // keep is not in the served folder, so it has to be listed here; an archive the list does not
    // name would count as unused and be moved to the backup.
    server.list_extra(u"keep"_s, giants_md5(f.mod(u"keep.zip"_s)));
    Settings cfg = settings_for(f.game, server.modlist_url());
    SyncRecorders r;
    run_here(cfg, r.view());

    const QString b_url = server.base_url() + u"/mods/b.zip"_s;
    const QString b_failure = mismatch
        ? QString() + u"FEHLER: Download fehlgeschlagen: "_s + b_url
            + u": Mod-Hash stimmt nicht mit der Mod-Liste überein (erwartet "_s + WRONG_HASH + u", erhalten "_s +
            [&] {
                // The "erhalten" hash is that of the bytes really sent: the content goes in first,
                // then finish() adds the mod name, so the same bytes under another name would give
                // another hash.
                ModHasher hasher;
                hasher.add(archive_bytes("b as served"));
                return hasher.finish(u"b"_s);
            }()
            + u")"_s
        : QString(u"FEHLER: Download fehlgeschlagen: "_s + b_url + u": Server antwortete mit Status 404 Not Found"_s);
    // Missing first (a, c), then the outdated b.
    QCOMPARE(masked_times(r.log.lines()),
             (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"a: Download..."_s, u"c: Download..."_s,
                          u"b: Download..."_s, b_failure, summary_line(2, u"0.0"_s, 0, 0, 1, 1),
                          u"FEHLER: 1 von 3 Mods konnten nicht geladen werden: b"_s}));
    // A failed mod moves the bar like a finished one: three are queued (a, c, b), so each adds a
    // third, and keep, already up to date, adds nothing.
    QCOMPARE(r.total_bar.values(), (std::vector<double>{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}));
    QVERIFY(!r.label.texts().contains(DONE_LABEL));
    QCOMPARE(read_file(f.mod(u"a.zip"_s)), archive_bytes("a"));
    QCOMPARE(read_file(f.mod(u"c.zip"_s)), archive_bytes("c"));
    // The old archive of b stays, with its cache entry, and nothing is left to resume.
    QCOMPARE(read_file(f.mod(u"b.zip"_s)), archive_bytes("b old"));
    // Had the entry been changed to the listed hash, the next run would take the old archive for
    // the current one and never fetch b again.
    QCOMPARE(cached_hash(u"b"_s), b_before);
    QCOMPARE(folder_listing(f.mods), (QStringList{u"a.zip"_s, u"b.zip"_s, u"c.zip"_s, u"keep.zip"_s}));
    QCOMPARE(cached_hash(u"a"_s), giants_md5(f.mod(u"a.zip"_s)));
    QCOMPARE(cached_hash(u"c"_s), giants_md5(f.mod(u"c.zip"_s)));
    // A wrong hash is worth one more full download, since the first may have been damaged on its
    // way; a 404 is final at once.
    QCOMPARE(server.requests().count(u"/mods/b.zip"_s), mismatch ? 2 : 1);
}

// A list value that cannot be a mod hash gives nothing to compare with, so the archive is
// installed, the log says it went unchecked, and the mod counts as downloaded, not failed.
void TestSyncDownloads::a_list_hash_that_is_no_mod_hash_installs_unchecked()
{
    SyncFolders f;
    write_file(f.served(u"a.zip"_s), archive_bytes("a"));
    write_file(f.mod(u"keep.zip"_s), archive_bytes("keep"));
    update_hash_cache(f.mods);
    ModServer server(f.server);
    server.list_extra(u"a"_s, u"not-a-hash"_s);
    server.list_extra(u"keep"_s, giants_md5(f.mod(u"keep.zip"_s)));
    Settings cfg = settings_for(f.game, server.modlist_url());
    SyncRecorders r;
    run_here(cfg, r.view());
    QCOMPARE(masked_times(r.log.lines()),
             (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"a: Download..."_s,
                          u"a: Hash der Mod-Liste ungültig, Download nicht geprüft"_s,
                          summary_line(1, u"0.0"_s, 0, 0, 1, 0), u"FERTIG"_s}));
    QCOMPARE(read_file(f.mod(u"a.zip"_s)), archive_bytes("a"));
    // The cache gets the hash of the archive itself, not the useless value from the list.
    QCOMPARE(cached_hash(u"a"_s), giants_md5(f.mod(u"a.zip"_s)));
}

void TestSyncDownloads::names_with_url_characters_fetch_their_own_archive()
{
    SyncFolders f;
    // "pct%41x" must not fetch "pctAx", nor "hash#x" the archive "hash".
    const QStringList names{u"pct%41x"_s, u"pctAx"_s, u"hash#x"_s, u"hash"_s, u"Mod."_s, u"..."_s};
    // Each archive's content is made from its own name, so one fetched under another's URL shows
    // up when the files are read back. "Mod." and "..." are usable because ".zip" follows: the
    // file name itself does not end in a dot.
    for (const QString& name : names)
        write_file(f.served(name + u".zip"_s), archive_bytes(name.toUtf8()));
    ModServer server(f.server);
    // These exist only on the list. CON and NUL are device names on Windows in either case and "?"
    // is not allowed in file names, so they are skipped before any download and their hash does
    // not matter.
    for (const QString& skipped : {u"CON"_s, u"q?x"_s, u"nul"_s})
        server.list_extra(skipped, WRONG_HASH);
    Settings cfg = settings_for(f.game, server.modlist_url());
    SyncRecorders r;
    run_here(cfg, r.view());
    const QStringList lines = r.log.lines();
    // Skipped names are no failures: the run still ends with the success line.
    QCOMPARE(lines.last(), u"FERTIG"_s);
    for (const QString& skipped : {u"CON"_s, u"q?x"_s, u"nul"_s})
        QVERIFY2(lines.contains(skipped + u": übersprungen (kein gültiger Dateiname unter Windows)"_s),
                 qPrintable(lines.join(u" | "_s)));
    for (const QString& name : names) {
        QCOMPARE(read_file(f.mod(name + u".zip"_s)), archive_bytes(name.toUtf8()));
        QCOMPARE(cached_hash(name), giants_md5(f.mod(name + u".zip"_s)));
    }
    // Nothing is downloaded again on the next run.
    SyncRecorders again;
    run_here(cfg, again.view());
    QCOMPARE(again.log.lines().last(), u"FERTIG"_s);
    // Holds only if each odd name is spelled the same in the list, the cache and the folder; a
    // mismatch would make that mod look missing or outdated on every run.
    QCOMPARE(again.log.lines().filter(u": Download..."_s), QStringList());
}

// An archive that does not fit fails alone: the next one, which fits, is still fetched.
void TestSyncDownloads::too_little_disk_space_fails_that_mod_only()
{
    SyncFolders f;
    write_file(f.mod(u"keep.zip"_s), archive_bytes("keep"));
    update_hash_cache(f.mods);
    const QByteArray huge_body = archive_bytes("huge");
    const QByteArray small_body = archive_bytes("small");
    // No served folder stands behind this server, so the hash for the list is computed straight
    // from the body.
    ModHasher small_hash;
    small_hash.add(small_body);
    loopback::LoopbackServer server;
    const QList<mod_server::ListedMod> listed{{u"huge"_s, WRONG_HASH, {}},
                                              {u"small"_s, small_hash.finish(u"small"_s), {}},
                                              {u"keep"_s, giants_md5(f.mod(u"keep.zip"_s)), {}}};
    server.route("/mods.xml", loopback::Response::text(200, mod_server::mod_list_document(listed), "application/xml"));
    loopback::Response huge = loopback::Response::text(200, huge_body);
    huge.headers = {{"Content-Length", "1125899906842624"}}; // a petabyte announced
    // and coming: the server keeps the connection and sends nothing more. A body cut short with a
    // close instead could leave Qt reusing that closed connection for the next archive, whose
    // first attempt then fails with a retry line.
    huge.stall_after = 0;
    server.route("/mods/huge.zip", huge);
    server.route("/mods/small.zip", loopback::Response::text(200, small_body));
    Settings cfg = settings_for(f.game, server.url(u"/mods.xml"_s));
    cfg.set_text("parallel_downloads", u"1"_s); // one at a time: the lines keep their order
    SyncRecorders r;
    run_on_worker(cfg, r.view());
    const QStringList lines = r.log.lines();
    // Checked first because the lines are picked by index below.
    QVERIFY2(lines.size() == 7, qPrintable(lines.join(u" | "_s)));
    QCOMPARE(lines.mid(0, 3), (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"huge: Download..."_s}));
    // The announced 2^50 bytes are 1073741824 MB of 2^20 bytes each; the message asks for 4 MB
    // more than that.
    const QString prefix = u"FEHLER: Download fehlgeschlagen: "_s + server.url(u"/mods/huge.zip"_s)
        + u": Nicht genug Speicherplatz in "_s + QDir::toNativeSeparators(f.mods) + u": 1073741828.0 MB nötig, "_s;
    // The free space differs between machines, so only the text around that number is compared.
    QVERIFY2(lines[3].startsWith(prefix) && lines[3].endsWith(u" MB frei"_s), qPrintable(lines[3]));
    QCOMPARE(masked_times(lines.mid(4)),
             (QStringList{u"small: Download..."_s, summary_line(1, u"0.0"_s, 0, 0, 1, 1),
                          u"FEHLER: 1 von 2 Mods konnten nicht geladen werden: huge"_s}));
    // One hit means the first attempt succeeded: the failure of huge did not spill over into the
    // next download.
    QCOMPARE(server.hits("/mods/small.zip"), 1);
    QCOMPARE(read_file(f.mod(u"small.zip"_s)), small_body);
    // Nothing of huge is left, not even a ".part".
    QCOMPARE(folder_listing(f.mods), (QStringList{u"keep.zip"_s, u"small.zip"_s}));
}

void TestSyncDownloads::stop_while_the_mod_list_trickles_ends_the_run()
{
    SyncFolders f;
    loopback::LoopbackServer server;
    // A mebibyte at this pace takes about 6550 seconds (1048576 / 160), so the run can end within
    // the timeout only through the stop.
    loopback::Response trickle = loopback::Response::text(200, QByteArray(1 << 20, ' '), "application/xml");
    trickle.pace_bytes = 16; // a megabyte at 160 bytes a second
    trickle.pace_ms = 100;
    server.route("/mods.xml", trickle);
    Settings cfg = settings_for(f.game, server.url(u"/mods.xml"_s));
    SyncRecorders r;
    // Shared with the callback by value: if a check below fails and leaves the test early, a late
    // callback still has a live counter. It is atomic because the callback may come from another
    // thread.
    auto finished = std::make_shared<std::atomic<int>>(0);
    QVERIFY(start_sync(cfg, r.view(), [finished] { ++*finished; }));
    // Stopping only after the request has arrived puts the stop inside the fetch of the list, not
    // before it.
    QTRY_VERIFY_WITH_TIMEOUT(server.hits("/mods.xml") == 1, EVENT_TIMEOUT_MS);
    stop_sync(r.log);
    QTRY_VERIFY_WITH_TIMEOUT(finished->load() == 1, EVENT_TIMEOUT_MS);
    // The run works with the recorders of this function, so no worker may still be busy when the
    // log is compared and they are destroyed.
    wait_for_workers();
    // The missing "Lade Hash Cache..." shows that the run went no further than the list.
    QCOMPARE(r.log.lines(), (QStringList{u"Server laden..."_s, u"Stop angefordert"_s, u"Stop"_s}));
}

void TestSyncDownloads::leftover_parts_go_at_the_end_of_a_run()
{
    SyncFolders f;
    write_file(f.served(u"a.zip"_s), archive_bytes("a"));
    write_file(f.mod(u"keep.zip"_s), archive_bytes("keep"));
    update_hash_cache(f.mods);
    write_file(f.mod(u"gone.zip.part"_s), "left by a mod the server dropped");
    write_file(f.mod(u"keep.zip.part"_s), "left before keep was complete");
    // A true beginning of the served archive, so that continuing after these 10 bytes gives the
    // whole file; the comparison below would reveal a wrong joint.
    write_file(f.mod(u"a.zip.part"_s), archive_bytes("a").left(10)); // resumed by this run
    write_file(f.mod(u"notes.part"_s), "no archive's");
    ModServer server(f.server);
    server.list_extra(u"keep"_s, giants_md5(f.mod(u"keep.zip"_s)));
    Settings cfg = settings_for(f.game, server.modlist_url());
    SyncRecorders r;
    run_here(cfg, r.view());
    QCOMPARE(r.log.lines().last(), u"FERTIG"_s);
    QCOMPARE(read_file(f.mod(u"a.zip"_s)), archive_bytes("a"));
    // The clean-up takes only the parts of archives: "notes.part" lacks the ".zip" before its
    // ending and stays.
    QCOMPARE(folder_listing(f.mods), (QStringList{u"a.zip"_s, u"keep.zip"_s, u"notes.part"_s}));
}

// A server that announces more bytes than it sends, every time, fails that mod after the retries
// and not the run. The mod's name has 251 characters, so its ".part" has a shorter name of its
// own: the end of the run keeps it for a resume like any queued mod's.
void TestSyncDownloads::a_body_short_every_time_fails_that_mod_and_keeps_its_part()
{
    SyncFolders f;
    // With ".zip" the name has 255 characters, the usual limit for one file name; a further
    // ".part" would make it 260 and could not be created.
    const QString long_name(251, u'n');
    const QByteArray body = archive_bytes("long", 2 * 1024 * 1024 + 7);
    write_file(f.served(long_name + u".zip"_s), body);
    write_file(f.served(u"a.zip"_s), archive_bytes("a"));
    // Served only so that mods_of_folder() lists it with its hash. It needs no route below, as the
    // player's copy is current and is not requested.
    write_file(f.served(u"keep.zip"_s), archive_bytes("keep"));
    write_file(f.mod(u"keep.zip"_s), archive_bytes("keep"));
    update_hash_cache(f.mods);
    loopback::LoopbackServer server;
    const auto listed = mod_server::mods_of_folder(f.server);
    server.route("/mods.xml", loopback::Response::text(200, mod_server::mod_list_document(listed), "application/xml"));
    loopback::Response lying = loopback::Response::text(200, body);
    // 1000 bytes more than the body holds, so every attempt ends short, however much of it has
    // arrived.
    lying.headers = {{"Content-Length", QByteArray::number(body.size() + 1000)}};
    server.route("/mods/" + long_name.toLatin1() + ".zip", lying);
    server.route("/mods/a.zip", loopback::Response::file(f.served(u"a.zip"_s)));
    int pauses = 0;
    // Takes the place of the real wait between attempts, so the test does not sit through it;
    // returning true lets the next attempt go ahead.
    set_retry_pause([&pauses](std::chrono::milliseconds) {
        ++pauses;
        return true;
    });
    Settings cfg = settings_for(f.game, server.url(u"/mods.xml"_s));
    SyncRecorders r;
    run_here(cfg, r.view());
    // The hook refers to the local counter, so it has to be removed before this function ends.
    set_retry_pause({});

    const QStringList lines = r.log.lines();
    QCOMPARE(lines.last(), u"FEHLER: 1 von 2 Mods konnten nicht geladen werden: "_s + long_name);
    QCOMPARE(lines.filter(u"FEHLER: Download fehlgeschlagen: "_s).size(), 1);
    QVERIFY(lines.contains(u"a: Download..."_s));
    // Two pauses lie between three attempts, all for the long name; a succeeds at once and adds
    // none.
    QCOMPARE(pauses, 2);
    QCOMPARE(read_file(f.mod(u"a.zip"_s)), archive_bytes("a"));
    // The short name is built from the MD5 of the full archive name, so it is the same on every
    // run and a later one can find the part again. It comes to 50 characters: 9 for the prefix, 32
    // hex digits and 9 for the ending.
    const QString part =
        u"tillmesh-"_s
        + QString::fromLatin1(
            QCryptographicHash::hash((long_name + u".zip"_s).toUtf8(), QCryptographicHash::Md5).toHex())
        + u".zip.part"_s;
    QCOMPARE(folder_listing(f.mods), (QStringList{u"a.zip"_s, u"keep.zip"_s, part}));
    // A resume appends to what is there, so the part must hold the first bytes of the body and
    // nothing else.
    QVERIFY(body.startsWith(read_file(f.mod(part))));
}

} // namespace tillmesh::test

// The test class is declared in this .cpp, so its moc output has to be included here as well, or
// its meta-object would be missing at link time.
TILLMESH_TEST_GUILESS_MAIN(tillmesh::test::TestSyncDownloads)
#include "test_sync_downloads.moc"
