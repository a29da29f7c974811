// Sync runs that bring archives back from the backup instead of downloading them, against game
// servers on 127.0.0.1 made from real folders.

#include "sync_fixture.h"

#include "core/json_file.h"
#include "inventory/backup_cache.h"
#include "inventory/hash_cache.h"
#include "inventory/mod_hash.h"
#include "inventory/mods_folder.h"
#include "inventory/safe_move.h"
#include "mod_server.h"
#include "support/test_main.h"
#include "sync/restore_from_backup.h"
#include "sync/sync_run.h"

#include <QCryptographicHash>
#include <QTest>

using namespace Qt::StringLiterals;
using tillmesh::mod_server::ModServer;

namespace tillmesh::test {

namespace {

void run_here(Settings& cfg, SyncView view)
{
    try {
        sync(cfg, view);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
}

// The entry of `name` in the cache `cache` describes the archive at `path` exactly, with the
// program's own hash of it.
void verify_entry(const Json& cache, const QString& name, const QString& path)
{
    const auto entry = cache.find(name.toStdString());
    QVERIFY2(entry != cache.end(), qPrintable(name));
    const FileStamp stamp = file_stamp(path);
    QCOMPARE(entry->dump(), make_hash_cache_entry(giants_md5(path), stamp.size, stamp.mtime).dump());
}

// MD5 over `content` and the mod name, computed with Qt's MD5 (not the program's).
QString reference_hash(const QByteArray& content, const QString& mod_name)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(content);
    md5.addData(mod_name.toUtf8());
    return QString::fromLatin1(md5.result().toHex());
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestRestoreFromBackup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void switching_servers_restores_instead_of_downloading();
    void backup_hashes_are_kept_data();
    void backup_hashes_are_kept();
    void failing_swap_leaves_both_archives_data();
    void failing_swap_leaves_both_archives();
    void every_state_a_kill_leaves_is_settled_data();
    void every_state_a_kill_leaves_is_settled();
    void unsettled_swap_copy_is_never_overwritten();
};

// The player had alpha v2 and beta from server B, moved them to the backup for another server and
// got alpha v1 from server A. Back on B, both come from the backup (alpha changes places with
// v1); back on A again, v1 comes back the same way. Only the lists and the one archive no folder
// holds are asked for.
void TestRestoreFromBackup::switching_servers_restores_instead_of_downloading()
{
    SyncFolders f;
    const QString server_a = f.dir.filePath(u"server-a"_s);
    const QString server_b = f.server;
    write_file(server_a + u"/alpha.zip"_s, archive_bytes("alpha v1", 3000));
    write_file(server_b + u"/alpha.zip"_s, archive_bytes("alpha v2", 5000));
    write_file(server_b + u"/beta.zip"_s, archive_bytes("beta"));
    write_file(server_b + u"/gamma.zip"_s, archive_bytes("gamma"));
    write_file(f.mod(u"alpha.zip"_s), archive_bytes("alpha v1", 3000));
    write_file(f.mod(u"_backup/alpha.zip"_s), archive_bytes("alpha v2", 5000));
    write_file(f.mod(u"_backup/beta.zip"_s), archive_bytes("beta"));
    update_hash_cache(f.mods);

    {
        ModServer b(server_b);
        Settings cfg = settings_for(f.game, b.modlist_url());
        SyncRecorders r;
        run_here(cfg, r.view());
        QCOMPARE(masked_times(r.log.lines()),
                 (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"beta: aus Backup wiederhergestellt"_s,
                              u"alpha: aus Backup wiederhergestellt"_s, u"gamma: Download..."_s,
                              summary_line(1, u"0.0"_s, 2, 0, 0, 0), u"FERTIG"_s}));
        QCOMPARE(b.requests(), (QStringList{u"/mods.xml"_s, u"/mods/gamma.zip"_s}));
        QCOMPARE(r.total_bar.values(), (std::vector<double>{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}));
    }
    QCOMPARE(folder_listing(f.mods), (QStringList{u"_backup/"_s, u"alpha.zip"_s, u"beta.zip"_s, u"gamma.zip"_s}));
    QCOMPARE(folder_listing(f.mods + u"/_backup"_s), QStringList{u"alpha.zip"_s});
    QCOMPARE(read_file(f.mod(u"alpha.zip"_s)), archive_bytes("alpha v2", 5000));
    QCOMPARE(read_file(f.mod(u"beta.zip"_s)), archive_bytes("beta"));
    QCOMPARE(read_file(f.mod(u"_backup/alpha.zip"_s)), archive_bytes("alpha v1", 3000));
    for (const QString& name : {u"alpha"_s, u"beta"_s, u"gamma"_s})
        verify_entry(load_hash_cache(), name, f.mod(name + u".zip"_s));
    // The outdated copy's hash went with it into the backup cache; restored archives left it.
    Json backup_cache = load_backup_hash_cache();
    QCOMPARE(backup_cache.size(), std::size_t(1));
    verify_entry(backup_cache, u"alpha"_s, f.mod(u"_backup/alpha.zip"_s));

    {
        ModServer a(server_a);
        Settings cfg = settings_for(f.game, a.modlist_url());
        SyncRecorders r;
        run_here(cfg, r.view());
        QStringList lines = r.log.lines();
        QCOMPARE(sorted(lines.mid(3, 2)), (QStringList{u"beta.zip: → Backup"_s, u"gamma.zip: → Backup"_s}));
        lines.remove(3, 2);
        QCOMPARE(masked_times(lines),
                 (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"2 nicht verwendete Mods gefunden"_s,
                              u"alpha: aus Backup wiederhergestellt"_s, summary_line(0, u"0.0"_s, 1, 2, 0, 0),
                              u"FERTIG"_s}));
        QCOMPARE(a.requests(), QStringList{u"/mods.xml"_s});
        QCOMPARE(r.total_bar.values(), (std::vector<double>{0.0, 1.0}));
    }
    // Both versions of alpha are kept: one in the mods folder, one in the backup.
    QCOMPARE(folder_listing(f.mods), (QStringList{u"_backup/"_s, u"alpha.zip"_s}));
    QCOMPARE(folder_listing(f.mods + u"/_backup"_s), (QStringList{u"alpha.zip"_s, u"beta.zip"_s, u"gamma.zip"_s}));
    QCOMPARE(read_file(f.mod(u"alpha.zip"_s)), archive_bytes("alpha v1", 3000));
    QCOMPARE(read_file(f.mod(u"_backup/alpha.zip"_s)), archive_bytes("alpha v2", 5000));
    verify_entry(load_hash_cache(), u"alpha"_s, f.mod(u"alpha.zip"_s));
    // The archives moved to the backup took their hashes along: switching back reads none of them.
    backup_cache = load_backup_hash_cache();
    QCOMPARE(backup_cache.size(), std::size_t(3));
    for (const QString& name : {u"alpha"_s, u"beta"_s, u"gamma"_s})
        verify_entry(backup_cache, name, f.mod(u"_backup/"_s + name + u".zip"_s));
}

// An archive in the backup that does not match is hashed once and its hash kept; the entry is
// trusted while size and time match (so the archive is not read again), and a changed time makes
// it be hashed again.
void TestRestoreFromBackup::backup_hashes_are_kept_data()
{
    QTest::addColumn<bool>("touch");
    QTest::newRow("same size and time: the kept hash decides") << false;
    QTest::newRow("time changed: hashed again") << true;
}

void TestRestoreFromBackup::backup_hashes_are_kept()
{
    QFETCH(bool, touch);
    SyncFolders f;
    write_file(f.served(u"alpha.zip"_s), archive_bytes("alpha", 4000));
    write_file(f.served(u"base.zip"_s), archive_bytes("base"));
    write_file(f.mod(u"base.zip"_s), archive_bytes("base"));
    write_file(f.mod(u"_backup/alpha.zip"_s), archive_bytes("some other alpha", 4000));
    update_hash_cache(f.mods);
    ModServer server(f.server);
    Settings cfg = settings_for(f.game, server.modlist_url());

    {
        SyncRecorders r;
        run_here(cfg, r.view());
        QCOMPARE(masked_times(r.log.lines()),
                 (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"alpha: Download..."_s,
                              summary_line(1, u"0.0"_s, 0, 0, 1, 0), u"FERTIG"_s}));
    }
    const QString backed_up = f.mod(u"_backup/alpha.zip"_s);
    QCOMPARE(read_file(backed_up), archive_bytes("some other alpha", 4000));
    Json backup_cache = load_backup_hash_cache();
    QCOMPARE(backup_cache.size(), std::size_t(1));
    verify_entry(backup_cache, u"alpha"_s, backed_up);

    // Pretend the kept hash were the server's: only a read of the archive could tell otherwise.
    backup_cache["alpha"]["hash"] = giants_md5(f.served(u"alpha.zip"_s)).toStdString();
    save_json(QString::fromLatin1(BACKUP_HASH_CACHE_FILE), backup_cache);
    if (touch)
        set_file_mtime(backed_up, 1600000000, 0);
    QVERIFY(QFile::remove(f.mod(u"alpha.zip"_s)));

    SyncRecorders r;
    run_here(cfg, r.view());
    if (touch) {
        QCOMPARE(masked_times(r.log.lines()),
                 (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"alpha: Download..."_s,
                              summary_line(1, u"0.0"_s, 0, 0, 1, 0), u"FERTIG"_s}));
        QCOMPARE(read_file(f.mod(u"alpha.zip"_s)), archive_bytes("alpha", 4000));
        verify_entry(load_backup_hash_cache(), u"alpha"_s, backed_up);
    } else {
        QCOMPARE(masked_times(r.log.lines()),
                 (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"alpha: aus Backup wiederhergestellt"_s,
                              summary_line(0, u"0.0"_s, 1, 0, 1, 0), u"FERTIG"_s}));
        QCOMPARE(read_file(f.mod(u"alpha.zip"_s)), archive_bytes("some other alpha", 4000));
        QCOMPARE(load_backup_hash_cache().dump(), Json::object().dump());
    }
}

// A restore whose move fails at any of its steps leaves the outdated archive in the mods folder,
// the wanted one in the backup and nothing set aside, and records nothing.
void TestRestoreFromBackup::failing_swap_leaves_both_archives_data()
{
    QTest::addColumn<int>("failing_move"); // swap: 1 set aside, 2 outdated in, 3 wanted out
    QTest::addColumn<bool>("outdated");
    QTest::newRow("missing: the move back fails") << 1 << false;
    QTest::newRow("swap: setting the backup's copy aside fails") << 1 << true;
    QTest::newRow("swap: moving the outdated archive in fails") << 2 << true;
    QTest::newRow("swap: moving the wanted archive out fails") << 3 << true;
}

void TestRestoreFromBackup::failing_swap_leaves_both_archives()
{
    QFETCH(int, failing_move);
    QFETCH(bool, outdated);
    SyncFolders f;
    const QByteArray wanted = archive_bytes("wanted", 3000);
    write_file(f.mod(u"_backup/a.zip"_s), wanted);
    if (outdated)
        write_file(f.mod(u"a.zip"_s), archive_bytes("outdated"));
    write_file(f.mod(u"other.zip"_s), archive_bytes("other"));
    Json cache = update_hash_cache(f.mods);
    const std::string cache_before = load_hash_cache().dump();
    ServerModList server;
    server.insert(u"a"_s, giants_md5(f.mod(u"_backup/a.zip"_s)));
    std::vector<QString> queue{u"a"_s};
    int moves = 0;
    install_move_fault([&](const QString&, const QString& to) {
        return !to.isEmpty() && ++moves == failing_move ? u"Testfehler"_s : QString();
    });
    RecordingLog gui;
    RecordingBar bar;
    QString failure;
    try {
        restore_from_backup(f.mods, server, queue, cache, gui, bar);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    install_move_fault({});
    QVERIFY2(failure.contains(u"Testfehler"_s), qPrintable(failure));
    QCOMPARE(gui.lines(), QStringList{});
    QCOMPARE(read_file(f.mod(u"_backup/a.zip"_s)), wanted);
    QCOMPARE(folder_listing(f.mods + u"/_backup"_s), QStringList{u"a.zip"_s});
    QCOMPARE(read_file(f.mod(u"a.zip"_s)), outdated ? archive_bytes("outdated") : QByteArray("<missing>"));
    QCOMPARE(load_hash_cache().dump(), cache_before);
}

// The files as the test names them: "m/" the mods folder, "b/" its backup, "=" the content.
void write_state(const SyncFolders& f, const QStringList& files)
{
    for (const QString& file : files) {
        const QString name = file.section(u'=', 0, 0);
        const QByteArray content = file.section(u'=', 1).toUtf8();
        write_file(name.startsWith(u"m/"_s) ? f.mod(name.mid(2)) : f.mod(u"_backup/"_s + name.mid(2)), content);
    }
}

QStringList read_state(const SyncFolders& f)
{
    QStringList found;
    for (const QString& name : folder_listing(f.mods))
        if (name != u"_backup/"_s)
            found.append(u"m/"_s + name + u'=' + QString::fromUtf8(read_file(f.mod(name))));
    for (const QString& name : folder_listing(f.mods + u"/_backup"_s))
        found.append(u"b/"_s + name + u'=' + QString::fromUtf8(read_file(f.mod(u"_backup/"_s + name))));
    return found;
}

// A kill can stop a restore after any of its steps; with a backup on another volume also in the
// middle of a copy ("<archive>.part") or after the copy is in place but before its source is
// removed. Each such state is built by hand: the next restore settles it, keeps every version and
// then restores the listed one ("gesucht"), so nothing is downloaded that the backup holds.
void TestRestoreFromBackup::every_state_a_kill_leaves_is_settled_data()
{
    QTest::addColumn<QStringList>("state");
    QTest::addColumn<QStringList>("after");
    const QStringList swapped{u"m/a.zip=gesucht"_s, u"b/a.zip=veraltet"_s};
    QTest::newRow("swap: before it") << QStringList{u"m/a.zip=veraltet"_s, u"b/a.zip=gesucht"_s} << swapped;
    QTest::newRow("swap: backup's copy set aside")
        << QStringList{u"m/a.zip=veraltet"_s, u"b/a.zip.tillmesh-swap=gesucht"_s} << swapped;
    QTest::newRow("swap: outdated archive half copied into the backup")
        << QStringList{u"m/a.zip=veraltet"_s, u"b/a.zip.tillmesh-swap=gesucht"_s, u"b/a.zip.part=veral"_s} << swapped;
    QTest::newRow("swap: outdated archive copied, its source not yet removed")
        << QStringList{u"m/a.zip=veraltet"_s, u"b/a.zip=veraltet"_s, u"b/a.zip.tillmesh-swap=gesucht"_s} << swapped;
    QTest::newRow("swap: outdated archive moved into the backup")
        << QStringList{u"b/a.zip=veraltet"_s, u"b/a.zip.tillmesh-swap=gesucht"_s} << swapped;
    QTest::newRow("swap: wanted archive half copied out")
        << QStringList{u"b/a.zip=veraltet"_s, u"b/a.zip.tillmesh-swap=gesucht"_s, u"m/a.zip.part=ges"_s} << swapped;
    QTest::newRow("swap: wanted archive copied, the swap copy not yet removed (after the last replace)")
        << QStringList{u"m/a.zip=gesucht"_s, u"b/a.zip=veraltet"_s, u"b/a.zip.tillmesh-swap=gesucht"_s} << swapped;
    const QStringList restored{u"m/a.zip=gesucht"_s};
    QTest::newRow("restore: before it") << QStringList{u"b/a.zip=gesucht"_s} << restored;
    QTest::newRow("restore: half copied out") << QStringList{u"b/a.zip=gesucht"_s, u"m/a.zip.part=ges"_s} << restored;
    // Both copies are whole: the restore swaps equal archives and keeps both.
    QTest::newRow("restore: copied, its source not yet removed")
        << QStringList{u"m/a.zip=gesucht"_s, u"b/a.zip=gesucht"_s}
        << QStringList{u"m/a.zip=gesucht"_s, u"b/a.zip=gesucht"_s};
}

void TestRestoreFromBackup::every_state_a_kill_leaves_is_settled()
{
    QFETCH(QStringList, state);
    QFETCH(QStringList, after);
    SyncFolders f;
    make_folder(f.mods + u"/_backup"_s);
    write_file(f.mod(u"other.zip"_s), archive_bytes("other")); // the cache is not empty
    write_state(f, state);
    Json cache = update_hash_cache(f.mods);
    ServerModList server;
    const QString listed = reference_hash("gesucht", u"a"_s);
    server.insert(u"a"_s, listed);
    std::vector<QString> queue{u"a"_s};
    RecordingLog gui;
    RecordingBar bar;
    QCOMPARE(restore_from_backup(f.mods, server, queue, cache, gui, bar), std::size_t(1));
    QCOMPARE(gui.lines(), QStringList{u"a: aus Backup wiederhergestellt"_s});
    after.append(u"m/other.zip="_s + QString::fromUtf8(archive_bytes("other")));
    QCOMPARE(sorted(read_state(f)), sorted(after));
    verify_entry(load_hash_cache(), u"a"_s, f.mod(u"a.zip"_s));
    QCOMPARE(giants_md5(f.mod(u"a.zip"_s)), listed);

    // Switching back restores the outdated archive the same way, where the state held one.
    if (!after.contains(u"b/a.zip=veraltet"_s))
        return;
    server.insert(u"a"_s, reference_hash("veraltet", u"a"_s));
    queue = {u"a"_s};
    QCOMPARE(restore_from_backup(f.mods, server, queue, cache, gui, bar), std::size_t(1));
    QCOMPARE(read_file(f.mod(u"a.zip"_s)), QByteArray("veraltet"));
    QCOMPARE(read_file(f.mod(u"_backup/a.zip"_s)), QByteArray("gesucht"));
}

// A swap copy that the clean-up cannot place (three different versions: not left by a swap of
// ours) blocks the restore of that mod: moving the backup's copy aside would replace it.
void TestRestoreFromBackup::unsettled_swap_copy_is_never_overwritten()
{
    SyncFolders f;
    const QStringList state{u"m/a.zip=eigene"_s, u"b/a.zip=gesucht"_s, u"b/a.zip.tillmesh-swap=dritte"_s};
    write_state(f, state);
    Json cache = update_hash_cache(f.mods);
    ServerModList server;
    server.insert(u"a"_s, reference_hash("gesucht", u"a"_s));
    std::vector<QString> queue{u"a"_s};
    RecordingLog gui;
    RecordingBar bar;
    QCOMPARE(restore_from_backup(f.mods, server, queue, cache, gui, bar), std::size_t(0));
    QCOMPARE(queue, std::vector<QString>{u"a"_s}); // left to the download
    QCOMPARE(sorted(read_state(f)), sorted(state));
}

} // namespace tillmesh::test

TILLMESH_TEST_GUILESS_MAIN(tillmesh::test::TestRestoreFromBackup)
#include "test_restore_from_backup.moc"
