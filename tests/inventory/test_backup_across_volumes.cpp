// Moves between the mods folder and a backup folder on another file system: a small tmpfs mounted
// for the test (needs root and the mount command; skipped otherwise), reached through a link
// "_backup" as a player's junction or mounted folder would be.

#include "core/error.h"
#include "inventory/backup.h"
#include "inventory/backup_cache.h"
#include "inventory/hash_cache.h"
#include "inventory/mod_hash.h"
#include "inventory/mods_folder.h"
#include "inventory/safe_move.h"
#include "inventory_fixture.h"
#include "support/recording.h"
#include "support/working_folder.h"
#include "sync/restore_from_backup.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

namespace {

constexpr qint64 MiB = 1024 * 1024;

QByteArray random_bytes(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(4711);
    for (qint64 i = 0; i < size; ++i)
        data[i] = static_cast<char>(generator.bounded(256));
    return data;
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A mods folder on the test's disk whose "_backup" is a link to a freshly mounted small tmpfs.
struct SplitFolders {
    QTemporaryDir tmp;
    QString mods;
    QString volume;
    QString skip_reason;
    bool mounted = false;

    explicit SplitFolders(const QString& size)
    {
        mods = tmp.filePath(u"mods"_s);
        volume = tmp.filePath(u"volume"_s);
        make_folder(mods);
        make_folder(volume);
        QProcess mount;
        mount.start(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size="_s + size, u"tmpfs"_s, volume});
        if (!mount.waitForFinished(60000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
            skip_reason = u"mounting a small tmpfs for a second volume needs root and the mount command: "_s
                + QString::fromLocal8Bit(mount.readAllStandardError()).trimmed() + mount.errorString();
            return;
        }
        mounted = true;
        if (!QFile::link(volume, backup_dir()))
            throw std::runtime_error("cannot link _backup to the tmpfs");
    }
    ~SplitFolders()
    {
        if (mounted)
            QProcess::execute(u"umount"_s, {volume});
    }
    QString backup_dir() const { return mods + u"/_backup"_s; }
    QString mod(const QString& name) const { return mods + u'/' + name; }
    QString backup(const QString& name) const { return volume + u'/' + name; }
};

#define REQUIRE_SPLIT(folders)                                                                                         \
    do {                                                                                                               \
        if (!(folders).mounted)                                                                                        \
            QSKIP(qPrintable((folders).skip_reason));                                                                  \
    } while (false)

// The child process: runs one move and, at the requested step, reports "stopped" and waits to be
// killed. Arguments: backup|restore <mods folder> <volume> bytes|flushed|in-place <bytes>.
int run_move_child(char** argv)
{
    const QString mode = QString::fromLocal8Bit(argv[2]);
    const QString mods = QString::fromLocal8Bit(argv[3]);
    const QString volume = QString::fromLocal8Bit(argv[4]);
    const QString step = QString::fromLocal8Bit(argv[5]);
    const std::int64_t threshold = std::atoll(argv[6]);
    install_move_observer([&](MoveStep reached, std::int64_t bytes) {
        const bool stop = (step == u"bytes"_s && reached == MoveStep::CopiedBytes && bytes >= threshold)
            || (step == u"flushed"_s && reached == MoveStep::Flushed)
            || (step == u"in-place"_s && reached == MoveStep::PutInPlace);
        if (!stop)
            return;
        std::fputs("stopped\n", stdout);
        std::fflush(stdout);
        std::getchar(); // the parent kills us here
        std::_Exit(3);
    });
    try {
        DummyGUI gui;
        if (mode == u"backup"_s)
            backup_unused(mods, {u"a.zip"_s}, gui);
        else
            move_safely(volume + u"/a.zip"_s, mods + u"/a.zip"_s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    std::fputs("finished\n", stdout);
    return 0;
}

} // namespace

class TestBackupAcrossVolumes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backup_and_restore_copy_bytes_and_time()
    {
        SplitFolders f(u"16m"_s);
        REQUIRE_SPLIT(f);
        const QByteArray data = random_bytes(3 * MiB + 17);
        write_file(f.mod(u"a.zip"_s), data);
        set_file_mtime(f.mod(u"a.zip"_s), 1700000000, 123456789);
        const FileStamp before = file_stamp(f.mod(u"a.zip"_s));

        RecordingLog gui;
        backup_unused(f.mods, {u"a.zip"_s}, gui);
        QCOMPARE(gui.lines(), QStringList{u"a.zip: → Backup"_s});
        QVERIFY(!QFileInfo::exists(f.mod(u"a.zip"_s)));
        QCOMPARE(entries(f.volume), QStringList{u"a.zip"_s});
        QCOMPARE(read_file(f.backup(u"a.zip"_s)), data);
        QCOMPARE(file_stamp(f.backup(u"a.zip"_s)).mtime, before.mtime);

        move_safely(f.backup(u"a.zip"_s), f.mod(u"a.zip"_s));
        QCOMPARE(entries(f.volume), QStringList{});
        QCOMPARE(read_file(f.mod(u"a.zip"_s)), data);
        QCOMPARE(file_stamp(f.mod(u"a.zip"_s)).mtime, before.mtime);
    }

    void full_backup_volume_keeps_the_source()
    {
        SplitFolders f(u"1m"_s);
        REQUIRE_SPLIT(f);
        const QByteArray data = random_bytes(2 * MiB);
        write_file(f.mod(u"a.zip"_s), data);
        RecordingLog gui;
        try {
            backup_unused(f.mods, {u"a.zip"_s}, gui);
            QFAIL("a backup into a full volume succeeded");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(u"zu wenig Speicherplatz"_s), qPrintable(e.text()));
            QVERIFY2(e.text().contains(u"MB frei, 2.0 MB benötigt"_s), qPrintable(e.text()));
            QVERIFY2(e.text().contains(QDir::toNativeSeparators(f.mod(u"a.zip"_s))), qPrintable(e.text()));
        }
        QCOMPARE(gui.lines(), QStringList{});
        QCOMPARE(read_file(f.mod(u"a.zip"_s)), data);
        QCOMPARE(entries(f.volume), QStringList{});
    }

    // A move killed at several moments: the source stays whole each time, and the next backup
    // leaves exactly one complete copy.
    void killed_move_keeps_the_source_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("step");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("older_copy");
        QTest::newRow("backup: first block copied") << u"backup"_s << u"bytes"_s << MiB << false;
        QTest::newRow("backup: most of it copied") << u"backup"_s << u"bytes"_s << 4 * MiB << false;
        QTest::newRow("backup: copy flushed") << u"backup"_s << u"flushed"_s << qint64(0) << false;
        QTest::newRow("backup: copy in place, source not yet removed")
            << u"backup"_s << u"in-place"_s << qint64(0) << false;
        QTest::newRow("backup over an older copy: mid copy") << u"backup"_s << u"bytes"_s << 2 * MiB << true;
        QTest::newRow("backup over an older copy: copy in place") << u"backup"_s << u"in-place"_s << qint64(0) << true;
        QTest::newRow("restore: mid copy") << u"restore"_s << u"bytes"_s << 2 * MiB << false;
        QTest::newRow("restore: copy in place") << u"restore"_s << u"in-place"_s << qint64(0) << false;
    }
    void killed_move_keeps_the_source()
    {
        QFETCH(QString, mode);
        QFETCH(QString, step);
        QFETCH(qint64, bytes);
        QFETCH(bool, older_copy);
        SplitFolders f(u"16m"_s);
        REQUIRE_SPLIT(f);
        const QByteArray data = random_bytes(5 * MiB + 123);
        const QByteArray older = QByteArray("ältere Kopie ").repeated(1000);
        const bool restoring = mode == u"restore"_s;
        const QString source = restoring ? f.backup(u"a.zip"_s) : f.mod(u"a.zip"_s);
        write_file(source, data);
        if (older_copy)
            write_file(f.backup(u"a.zip"_s), older);

        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--move-child"_s, mode, f.mods, f.volume, step, QString::number(bytes)});
        QVERIFY(child.waitForStarted(60000));
        while (!child.canReadLine()) {
            QVERIFY2(child.waitForReadyRead(120000),
                     qPrintable(u"the child ended before the step: "_s
                                + QString::fromLocal8Bit(child.readAllStandardError())));
        }
        QCOMPARE(child.readLine(), QByteArray("stopped\n"));
        child.kill();
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QCOMPARE(read_file(source), data);
        const QString target = restoring ? f.mod(u"a.zip"_s) : f.backup(u"a.zip"_s);
        if (step == u"in-place"_s)
            QCOMPARE(read_file(target), data);
        else if (!older_copy)
            QVERIFY(!QFileInfo::exists(target));
        if (older_copy && step != u"in-place"_s)
            QCOMPARE(read_file(f.backup(u"a.zip.tillmesh-alt-1"_s)), older);
        if (restoring)
            return; // a ".part" in the mods folder is overwritten by the next restore or download

        RecordingLog gui;
        backup_unused(f.mods, {u"a.zip"_s}, gui);
        QCOMPARE(gui.lines(), QStringList{u"a.zip: → Backup"_s});
        QCOMPARE(entries(f.volume), QStringList{u"a.zip"_s});
        QCOMPARE(read_file(f.backup(u"a.zip"_s)), data);
        QVERIFY(!QFileInfo::exists(f.mod(u"a.zip"_s)));
    }

    // A whole restore step with the backup on another volume: the missing archive comes back, the
    // outdated one changes places, and the caches describe every file where it now lies.
    void restore_step_across_volumes()
    {
        SplitFolders f(u"16m"_s);
        REQUIRE_SPLIT(f);
        tillmesh::test::WorkingFolder work(f.tmp.path());
        QVERIFY(work.entered());
        const QByteArray wanted = random_bytes(2 * MiB + 5);
        const QByteArray outdated = QByteArray("veraltet ").repeated(30000);
        const QByteArray other = QByteArray("b ").repeated(1000);
        write_file(f.mod(u"a.zip"_s), outdated);
        write_file(f.backup(u"a.zip"_s), wanted);
        write_file(f.backup(u"b.zip"_s), other);
        Json cache = update_hash_cache(f.mods);
        const FileStamp wanted_stamp = file_stamp(f.backup(u"a.zip"_s));

        ServerModList server;
        server.insert(u"b"_s, reference_hash(other, u"b"_s));
        server.insert(u"a"_s, reference_hash(wanted, u"a"_s));
        std::vector<QString> queue{u"b"_s, u"a"_s};
        RecordingLog gui;
        RecordingBar bar;
        QCOMPARE(restore_from_backup(f.mods, server, queue, cache, gui, bar), std::size_t(2));
        QCOMPARE(gui.lines(),
                 (QStringList{u"b: aus Backup wiederhergestellt"_s, u"a: aus Backup wiederhergestellt"_s}));
        QCOMPARE(bar.values(), (std::vector<double>{0.5, 1.0}));

        QCOMPARE(read_file(f.mod(u"a.zip"_s)), wanted);
        QCOMPARE(read_file(f.mod(u"b.zip"_s)), other);
        QCOMPARE(read_file(f.backup(u"a.zip"_s)), outdated);
        QCOMPARE(entries(f.volume), QStringList{u"a.zip"_s});
        QVERIFY(entries(f.mods).filter(u".part"_s).isEmpty());
        QCOMPARE(file_stamp(f.mod(u"a.zip"_s)).mtime, wanted_stamp.mtime);

        const Json saved = load_hash_cache();
        for (const QString& name : {u"a"_s, u"b"_s}) {
            const FileStamp stamp = file_stamp(f.mod(name + u".zip"_s));
            QCOMPARE(saved[name.toStdString()].dump(),
                     make_hash_cache_entry(*server.hash(name), stamp.size, stamp.mtime).dump());
        }
        // The outdated archive's hash was carried into the backup cache from its old entry.
        const FileStamp moved = file_stamp(f.backup(u"a.zip"_s));
        Json expected_backup = Json::object();
        expected_backup["a"] = make_hash_cache_entry(reference_hash(outdated, u"a"_s), moved.size, moved.mtime);
        QCOMPARE(load_backup_hash_cache().dump(), expected_backup.dump());
    }
};

int main(int argc, char** argv)
{
    if (argc == 7 && std::strcmp(argv[1], "--move-child") == 0) {
        QCoreApplication app(argc, argv);
        return run_move_child(argv);
    }
    QCoreApplication app(argc, argv);
    TestBackupAcrossVolumes test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_backup_across_volumes.moc"
