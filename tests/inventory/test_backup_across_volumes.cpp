// Moves between the mods folder and a backup folder on another file system: a small tmpfs mounted
// for the test (needs root and the mount command; skipped otherwise), reached through a link
// "_backup" as a player's junction or mounted folder would be.

#include "core/durable_steps.h"
#include "core/error.h"
#include "core/stop_event.h"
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

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

namespace {

// Being qint64, products such as 4 * MiB stay 64-bit and match the qint64 "bytes" column of the
// killed-move rows, whose values must have exactly the column's type.
constexpr qint64 MiB = 1024 * 1024;

// The seed is fixed, so each run gets the same bytes and a shorter result is a prefix of a longer
// one. Bytes without a pattern make a lost, repeated or misplaced block show up in a comparison.
QByteArray random_bytes(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(4711);
    for (qint64 i = 0; i < size; ++i)
        data[i] = static_cast<char>(generator.bounded(256));
    return data;
}

// Hidden and system entries are listed too, so a leftover of an unfinished move cannot go
// unnoticed. The order is by character code: "_backup" comes before "a.zip", which the expected
// lists rely on. A missing folder gives an empty list.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A mods folder on the test's disk whose "_backup" is a link to a freshly mounted small tmpfs.
struct SplitFolders {
    QTemporaryDir tmp;
    QString mods;
    // Mount point of the tmpfs. The same files are reached through mods/_backup, so a check made
    // here sees what the code under test did through the link.
    QString volume;
    QString skip_reason;
    bool mounted = false;

    // The size goes to tmpfs as its size option, for example "2m", and so sets how much fits into
    // the backup. A failed mount is no exception: it leaves mounted false and a reason for the
    // skip.
    explicit SplitFolders(const QString& size)
    {
        mods = tmp.filePath(u"mods"_s);
        volume = tmp.filePath(u"volume"_s);
        make_folder(mods);
        make_folder(volume);
        QProcess mount;
        mount.start(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size="_s + size, u"tmpfs"_s, volume});
        // waitForFinished() is also false when mount could not be started at all. An exit code
        // means something only after a normal exit, so that is tested first.
        if (!mount.waitForFinished(60000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
            // When mount never started, its error output is empty and errorString() carries the
            // reason.
            skip_reason = u"mounting a small tmpfs for a second volume needs root and the mount command: "_s
                + QString::fromLocal8Bit(mount.readAllStandardError()).trimmed() + mount.errorString();
            return;
        }
        mounted = true;
        if (!QFile::link(volume, backup_dir()))
            throw std::runtime_error("cannot link _backup to the tmpfs");
    }
    // The body runs before the members are destroyed, so the volume is unmounted before tmp
    // deletes its tree. In the other order the deletion would reach into the mounted volume and
    // could not remove the busy mount point.
    ~SplitFolders()
    {
        if (mounted)
            QProcess::execute(u"umount"_s, {volume});
    }
    // The path as the code under test builds it, through the link. Reported paths of a backup
    // carry this form, not the one of backup().
    QString backup_dir() const { return mods + u"/_backup"_s; }
    QString mod(const QString& name) const { return mods + u'/' + name; }
    QString backup(const QString& name) const { return volume + u'/' + name; }
};

// QSKIP returns from the function it stands in, so it has to be expanded in the test itself;
// inside the SplitFolders constructor it would only leave the constructor. The do/while makes the
// macro a single statement.
#define REQUIRE_SPLIT(folders)                                                                                         \
    do {                                                                                                               \
        if (!(folders).mounted)                                                                                        \
            QSKIP(qPrintable((folders).skip_reason));                                                                  \
    } while (false)

// The child process: runs one move and, at the requested step, reports "stopped" and waits to be
// killed. Arguments: backup|restore <mods folder> <volume> bytes|flushed|in-place <bytes>.
int run_move_child(char** argv)
{
    // main() calls this only with argc == 7, so argv[2] to argv[6] exist.
    const QString mode = QString::fromLocal8Bit(argv[2]);
    const QString mods = QString::fromLocal8Bit(argv[3]);
    const QString volume = QString::fromLocal8Bit(argv[4]);
    const QString step = QString::fromLocal8Bit(argv[5]);
    // Only the "bytes" step looks at the threshold; the other rows pass 0.
    const std::int64_t threshold = std::atoll(argv[6]);
    install_move_observer([&](MoveStep reached, std::int64_t bytes) {
        // Compared with >=, so the reports need not hit the threshold exactly: the first one at or
        // past it stops the move.
        const bool stop = (step == u"bytes"_s && reached == MoveStep::CopiedBytes && bytes >= threshold)
            || (step == u"flushed"_s && reached == MoveStep::Flushed)
            || (step == u"in-place"_s && reached == MoveStep::PutInPlace);
        if (!stop)
            return;
        std::fputs("stopped\n", stdout);
        // stdout is a pipe here and therefore buffered in full. Without the flush the parent would
        // wait for a line that never leaves this process.
        std::fflush(stdout);
        // Blocks inside the move, with the files just as this step left them, because the parent
        // keeps the pipe to stdin open.
        std::getchar(); // the parent kills us here
        // Reached only if stdin ends or delivers something. _Exit() runs no destructors, so even
        // then no cleanup changes the files.
        std::_Exit(3);
    });
    try {
        DummyGUI gui;
        // A backup goes through backup_unused(), a restore directly through move_safely() with
        // source and target named.
        if (mode == u"backup"_s)
            backup_unused(mods, {u"a.zip"_s}, gui);
        else
            move_safely(volume + u"/a.zip"_s, mods + u"/a.zip"_s);
    } catch (const std::exception& e) {
        // The parent shows this text when the child ends before reporting its step.
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    // If the requested step never came, this is the first line the parent reads, and its
    // comparison with "stopped" fails.
    std::fputs("finished\n", stdout);
    return 0;
}

} // namespace

// Each test mounts its own SplitFolders, so no files pass from one test or data row to the next.
// Observers are shared by the whole process instead: a test that watches moves installs a lambda
// over its locals and puts an empty observer in its place after the watched calls.
class TestBackupAcrossVolumes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backup_and_restore_copy_bytes_and_time()
    {
        SplitFolders f(u"16m"_s);
        REQUIRE_SPLIT(f);
        const QByteArray data = random_bytes(3 * MiB + 17);
        write_file(f.mod(u"a.zip"_s), data);
        // The archive gets a fixed time of its own, so a copy that merely carried the time of
        // copying would fail the mtime comparisons below.
        set_file_mtime(f.mod(u"a.zip"_s), 1700000000, 123456789);
        const FileStamp before = file_stamp(f.mod(u"a.zip"_s));

        // Each copy reaches the disk before it takes the archive's place.
        QStringList steps;
        // Both observers append to the same list, which is what makes the order of flushing and
        // putting in place visible. Other durable steps are ignored.
        install_durable_step_observer([&steps](const DurableEvent& event) {
            if (event.step == DurableStep::Synced)
                steps.append(u"flushed "_s + event.path);
        });
        install_move_observer([&steps](MoveStep step, std::int64_t) {
            if (step == MoveStep::PutInPlace)
                steps.append(u"in place"_s);
        });
        RecordingLog gui;
        backup_unused(f.mods, {u"a.zip"_s}, gui);
        QCOMPARE(gui.lines(), QStringList{u"a.zip: → Backup"_s});
        QVERIFY(!QFileInfo::exists(f.mod(u"a.zip"_s)));
        QCOMPARE(entries(f.volume), QStringList{u"a.zip"_s});
        QCOMPARE(read_file(f.backup(u"a.zip"_s)), data);
        QCOMPARE(file_stamp(f.backup(u"a.zip"_s)).mtime, before.mtime);

        // The way back names the source on the volume directly, not through the link.
        move_safely(f.backup(u"a.zip"_s), f.mod(u"a.zip"_s));
        install_durable_step_observer({});
        install_move_observer({});
        QCOMPARE(entries(f.volume), QStringList{});
        QCOMPARE(read_file(f.mod(u"a.zip"_s)), data);
        QCOMPARE(file_stamp(f.mod(u"a.zip"_s)).mtime, before.mtime);
        // The whole list is compared: for each direction one flush of the part file next to the
        // target, then one step into place. A flush after that step, or a further synced path,
        // would fail here.
        QCOMPARE(steps,
                 (QStringList{u"flushed "_s + part_name(f.backup_dir() + u"/a.zip"_s), u"in place"_s,
                              u"flushed "_s + part_name(f.mod(u"a.zip"_s)), u"in place"_s}));
    }

    // Stop pressed in the middle of a copy: the copy goes, every archive stays where it was.
    void stop_inside_a_copy_keeps_every_archive_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("backup") << u"backup"_s;
        QTest::newRow("backup over an older copy") << u"backup over older"_s;
        QTest::newRow("restore of a missing archive") << u"restore"_s;
        QTest::newRow("restore that swaps with an outdated archive") << u"swap"_s;
    }
    void stop_inside_a_copy_keeps_every_archive()
    {
        QFETCH(QString, what);
        SplitFolders f(u"16m"_s);
        REQUIRE_SPLIT(f);
        // Whatever the called code opens by a relative path now lies in the temporary folder
        // instead of the folder the test was started from.
        QVERIFY(QDir::setCurrent(f.tmp.path()));
        const QByteArray data = random_bytes(3 * MiB + 17);
        // 15 bytes times 100000 are 1500000 bytes, about 1.4 MiB. Both archives of a swap are thus
        // larger than the 1 MiB at which stop is raised, whichever is copied first.
        const QByteArray other = QByteArray("andere Fassung ").repeated(100000);
        const bool restoring = what == u"restore"_s || what == u"swap"_s;
        // The archive to be moved starts at its source: the volume for "restore" and "swap", the
        // mods folder for the two backup rows. The rows with a second archive put it at the
        // target.
        write_file(restoring ? f.backup(u"a.zip"_s) : f.mod(u"a.zip"_s), data);
        if (what == u"backup over older"_s)
            write_file(f.backup(u"a.zip"_s), other);
        if (what == u"swap"_s)
            write_file(f.mod(u"a.zip"_s), other);
        // Names in both folders before the move. For the "backup" row that is "_backup,a.zip" and
        // an empty string; a part file or renamed archive left behind would change one of them.
        const auto before = [&] { return QStringList{entries(f.mods).join(u','), entries(f.volume).join(u',')}; }();

        std::atomic<bool> stop{false};
        // The observer runs from within the move, so the flag goes up after at least 1 MiB of the
        // copy and not before the move begins.
        install_move_observer([&stop](MoveStep step, std::int64_t bytes) {
            if (step == MoveStep::CopiedBytes && bytes >= MiB)
                stop = true;
        });
        RecordingLog gui;
        std::size_t done = 0;
        if (restoring) {
            Json cache = update_hash_cache(f.mods);
            ServerModList server;
            // The server asks for exactly the bytes lying in the backup, so the restore has a
            // matching archive to move.
            server.insert(u"a"_s, reference_hash(data, u"a"_s));
            std::vector<QString> queue{u"a"_s};
            RecordingBar bar;
            done = restore_from_backup(f.mods, server, queue, cache, gui, bar, &stop);
        } else {
            done = static_cast<std::size_t>(backup_unused(f.mods, {u"a.zip"_s}, gui, &stop));
        }
        install_move_observer({});
        // Without this check the test could pass although no copy ever reported 1 MiB and stop was
        // never tried.
        QVERIFY(stop.load()); // raised inside the copy
        QCOMPARE(done, std::size_t(0));
        QCOMPARE(gui.lines(), QStringList{});
        QCOMPARE((QStringList{entries(f.mods).join(u','), entries(f.volume).join(u',')}), before);
        QCOMPARE(read_file(restoring ? f.backup(u"a.zip"_s) : f.mod(u"a.zip"_s)), data);
        // In the rows with two archives the one at the target must have kept its content too;
        // equal names alone would not show a swap or an overwrite.
        if (what != u"backup"_s && what != u"restore"_s)
            QCOMPARE(read_file(what == u"swap"_s ? f.mod(u"a.zip"_s) : f.backup(u"a.zip"_s)), other);
    }

    // A source that shrinks while it is copied is never put in place, and stays.
    void shrinking_source_is_not_put_in_place()
    {
        SplitFolders f(u"16m"_s);
        REQUIRE_SPLIT(f);
        write_file(f.mod(u"a.zip"_s), random_bytes(3 * MiB));
        install_move_observer([&f](MoveStep step, std::int64_t) {
            // Cuts the source from 3 MiB to 512 KiB at the first report. Later reports set the
            // same size again and change nothing.
            if (step == MoveStep::CopiedBytes)
                QFile::resize(f.mod(u"a.zip"_s), MiB / 2); // another program cuts it
        });
        RecordingLog gui;
        QString failure;
        try {
            backup_unused(f.mods, {u"a.zip"_s}, gui);
        } catch (const Error& e) {
            failure = e.text();
        }
        install_move_observer({});
        // If nothing was thrown, failure is still empty and the test fails here.
        QVERIFY2(failure.contains(u"während des Kopierens verändert"_s), qPrintable(failure));
        QCOMPARE(entries(f.volume), QStringList{});
        QCOMPARE(entries(f.mods), (QStringList{u"_backup"_s, u"a.zip"_s}));
        // The source keeps the size the other program gave it: the failed move neither removed nor
        // rewrote it.
        QCOMPARE(QFileInfo(f.mod(u"a.zip"_s)).size(), MiB / 2);
    }

    // A restore that does not fit fails that mod only: both of its archives stay, the next one
    // is restored.
    void restore_that_does_not_fit_fails_that_mod_only()
    {
        // With 1 MiB for a.zip and 2000 bytes for b.zip, a little under 1 MiB of the 2 MiB stays
        // free. Swapping a.zip would have to bring 3600000 bytes into the backup, while restoring
        // b.zip only takes a file out.
        SplitFolders f(u"2m"_s);
        REQUIRE_SPLIT(f);
        QVERIFY(QDir::setCurrent(f.tmp.path()));
        const QByteArray wanted = random_bytes(MiB);
        const QByteArray outdated = QByteArray("veraltet ").repeated(400000); // 3.4 MiB: no room in the backup
        const QByteArray small = QByteArray("b ").repeated(1000);
        write_file(f.backup(u"a.zip"_s), wanted);
        write_file(f.mod(u"a.zip"_s), outdated);
        write_file(f.backup(u"b.zip"_s), small);
        Json cache = update_hash_cache(f.mods);
        ServerModList server;
        server.insert(u"a"_s, reference_hash(wanted, u"a"_s));
        server.insert(u"b"_s, reference_hash(small, u"b"_s));
        std::vector<QString> queue{u"a"_s, u"b"_s};
        RecordingLog gui;
        RecordingBar bar;
        QStringList failed;
        // The result is 2 although only b was restored: it counts the failed mod as well, and
        // failed tells which one it was.
        QCOMPARE(restore_from_backup(f.mods, server, queue, cache, gui, bar, nullptr, &failed), std::size_t(2));
        QCOMPARE(failed, QStringList{u"a"_s});
        // The queue went in as a, b. The failed mod now stands behind the restored one.
        QCOMPARE(queue, (std::vector<QString>{u"b"_s, u"a"_s}));
        const QStringList lines = gui.lines();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith(u"FEHLER: "_s) && lines[0].contains(u"zu wenig Speicherplatz"_s),
                 qPrintable(lines[0]));
        QCOMPARE(lines[1], u"b: aus Backup wiederhergestellt"_s);
        // The bar moves on by one half for each of the two mods, the failed one included.
        QCOMPARE(bar.values(), (std::vector<double>{0.5, 1.0}));
        QCOMPARE(read_file(f.mod(u"a.zip"_s)), outdated);
        QCOMPARE(read_file(f.backup(u"a.zip"_s)), wanted);
        QCOMPARE(read_file(f.mod(u"b.zip"_s)), small);
        QCOMPARE(entries(f.volume), QStringList{u"a.zip"_s});
    }

    // An archive of 2 MiB meets a volume of 1 MiB, so the backup must end with an Error.
    // Afterwards the source is unchanged, nothing is logged and the volume holds no partial copy.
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
            // The message counts in units of 1024 * 1024: 2097152 bytes read as 2.0, where units
            // of 1000000 would give 2.1. The free amount is left out of the comparison because it
            // depends on the file system.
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
        // "bytes" matters only when "step" is "bytes". Its thresholds of 1, 2 and 4 MiB all lie
        // below the 5 MiB + 123 bytes of the archive, so each is reached before the copy ends.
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
        // The test starts its own program again. The six arguments and the program name make the
        // argc of 7 by which main() recognises the child.
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--move-child"_s, mode, f.mods, f.volume, step, QString::number(bytes)});
        QVERIFY(child.waitForStarted(60000));
        // One waitForReadyRead() may deliver only part of a line, hence the loop. It returns false
        // when the child ends or stays silent for two minutes, and the child's error output then
        // explains the failure.
        while (!child.canReadLine()) {
            QVERIFY2(child.waitForReadyRead(120000),
                     qPrintable(u"the child ended before the step: "_s
                                + QString::fromLocal8Bit(child.readAllStandardError())));
        }
        QCOMPARE(child.readLine(), QByteArray("stopped\n"));
        // kill() gives the child no chance to tidy up, so the folders stay as the observer found
        // them.
        child.kill();
        QVERIFY(child.waitForFinished(120000));
        // A child that left by _Exit(3) or by returning would count as a normal exit and fail
        // here.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QCOMPARE(read_file(source), data);
        const QString target = restoring ? f.mod(u"a.zip"_s) : f.backup(u"a.zip"_s);
        // At this step the move has placed the copy but not yet removed the source, so both are
        // whole. Before it, the target name must not exist unless an older copy was there.
        if (step == u"in-place"_s)
            QCOMPARE(read_file(target), data);
        else if (!older_copy)
            QVERIFY(!QFileInfo::exists(target));
        // While the new copy is being written, the older one waits whole under this name, so a
        // kill at that moment loses neither.
        if (older_copy && step != u"in-place"_s)
            QCOMPARE(read_file(f.backup(u"a.zip.tillmesh-alt-1"_s)), older);
        if (restoring)
            return; // a ".part" in the mods folder is overwritten by the next restore or download

        // The second backup starts from whatever the killed one left: a partial copy, an older
        // copy set aside, or a finished copy beside its source. In each case only a.zip with the
        // full data may remain on the volume.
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
        // Taken while the outdated archive still lies in the mods folder, so the entry for "a"
        // holds the outdated hash that the restore later carries over.
        Json cache = update_hash_cache(f.mods);
        // Must be read before the restore: afterwards this path holds the outdated archive.
        const FileStamp wanted_stamp = file_stamp(f.backup(u"a.zip"_s));

        ServerModList server;
        server.insert(u"b"_s, reference_hash(other, u"b"_s));
        server.insert(u"a"_s, reference_hash(wanted, u"a"_s));
        // b comes first, and the log lines below must follow this order.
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
        // b.zip had no counterpart in the mods folder, so its place in the backup stays empty,
        // while a.zip was replaced by the outdated archive.
        QCOMPARE(entries(f.volume), QStringList{u"a.zip"_s});
        QVERIFY(entries(f.mods).filter(u".part"_s).isEmpty());
        QCOMPARE(file_stamp(f.mod(u"a.zip"_s)).mtime, wanted_stamp.mtime);

        const Json saved = load_hash_cache();
        for (const QString& name : {u"a"_s, u"b"_s}) {
            const FileStamp stamp = file_stamp(f.mod(name + u".zip"_s));
            // Comparing the dumped text covers the whole entry. Size and mtime come from the files
            // as they lie now, so an entry written with the stamp of a file before its move would
            // differ.
            QCOMPARE(saved[name.toStdString()].dump(),
                     make_hash_cache_entry(*server.hash(name), stamp.size, stamp.mtime).dump());
        }
        // The outdated archive's hash was carried into the backup cache from its old entry.
        const FileStamp moved = file_stamp(f.backup(u"a.zip"_s));
        Json expected_backup = Json::object();
        expected_backup["a"] = make_hash_cache_entry(reference_hash(outdated, u"a"_s), moved.size, moved.mtime);
        // The expected object has the single key "a", so a backup entry left over for b, which has
        // moved out, fails the comparison as well.
        QCOMPARE(load_backup_hash_cache().dump(), expected_backup.dump());
    }
};

int main(int argc, char** argv)
{
    // Handled before QTest::qExec() sees the arguments, because it would reject --move-child as an
    // unknown option. argc is tested first, so argv[1] exists.
    if (argc == 7 && std::strcmp(argv[1], "--move-child") == 0) {
        QCoreApplication app(argc, argv);
        return run_move_child(argv);
    }
    // Has to exist before the tests run: the killed-move test asks it for the path of this program
    // to start the child.
    QCoreApplication app(argc, argv);
    TestBackupAcrossVolumes test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_backup_across_volumes.moc"
