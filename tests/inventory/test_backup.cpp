/*
 * Checks on real temporary folders how archives the server does not list are found and moved into
 * the _backup folder inside the mods folder. A test sets up files, makes a call with a
 * RecordingLog, then compares the log lines, the files left on both sides and their bytes.
 * Replacing an older copy takes several moves, so a hook lets single moves fail to show that no
 * copy is lost. Half-finished states are also planted by hand; a backup call with an empty file
 * list then settles them without moving anything new.
 */
#include "core/error.h"
#include "inventory/backup.h"
#include "inventory/mods_folder.h"
#include "inventory/safe_move.h"
#include "inventory_fixture.h"
#include "support/recording.h"
#include "support/test_main.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

namespace {

// The mods folder lies one level below the temporary folder and is deleted together with this
// object. Names passed to add() are relative to it, so "_backup/a.zip" writes into the backup.
struct Mods {
    QTemporaryDir tmp;
    QString dir;
    Mods()
    {
        // QVERIFY would only leave the constructor and let the test run on without a folder, so an
        // exception is thrown instead.
        if (!tmp.isValid())
            throw std::runtime_error("no temporary directory");
        dir = tmp.filePath(u"mods"_s);
        make_folder(dir);
    }
    QString path(const QString& name) const { return QDir(dir).filePath(name); }
    QString backup(const QString& name) const { return QDir(dir).filePath(u"_backup/"_s + name); }
    void add(const QString& name, const QByteArray& content = "neu") const { write_file(path(name), content); }
};

// Every name gets the same hash: the rows of find_unused differ only in names, and the expected
// results depend on nothing else.
ServerModList server_list(const QStringList& names)
{
    ServerModList list;
    for (const QString& name : names)
        list.insert(name, u"0123456789abcdef0123456789abcdef"_s);
    return list;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Every entry of a folder, hidden ones included, sorted by name.
QStringList entries(const QString& dir)
{
    // Hidden and system entries are included so that a leftover in the backup cannot escape the
    // comparisons.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void find_unused_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<QStringList>("unused");
        QTest::addColumn<QStringList>("log");
        // An empty server list makes every archive unused, yet ".zip" is held back and logged.
        // Nothing stands before its extension, so the log line begins with the colon.
        QTest::newRow("empty server list: all but .zip")
            << QStringList{u"a.zip"_s, u".zip"_s, u"b.zip"_s} << QStringList{} << QStringList{u"a.zip"_s, u"b.zip"_s}
            << QStringList{u": geschützt"_s};
        // Only the final .zip is cut off to get the mod name: "Äpfel Mod.v2.zip" matches "Äpfel
        // Mod.v2", with the inner dot kept.
        QTest::newRow("listed mods stay")
            << QStringList{u"a.zip"_s, u"b.zip"_s, u"Äpfel Mod.v2.zip"_s} << QStringList{u"a"_s, u"Äpfel Mod.v2"_s}
            << QStringList{u"b.zip"_s} << QStringList{};
        // Names are compared exactly, so mod.zip does not count as the server's "Mod" and is
        // offered for removal, while Other.zip stays.
        QTest::newRow("letter case differs: unused")
            << QStringList{u"mod.zip"_s, u"Other.zip"_s} << QStringList{u"Mod"_s, u"Other"_s}
            << QStringList{u"mod.zip"_s} << QStringList{};
        // The extension is case-sensitive as well: a.ZIP is not treated as an archive and is left
        // alone.
        QTest::newRow("other extensions never offered")
            << QStringList{u"a.ZIP"_s, u"b.zip.bak"_s, u"c.txt"_s, u"d.zip"_s} << QStringList{}
            << QStringList{u"d.zip"_s} << QStringList{};
        QTest::newRow("protected even when the server lists it")
            << QStringList{u".zip"_s} << QStringList{QString()} << QStringList{} << QStringList{u": geschützt"_s};
    }
    void find_unused()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, server);
        QFETCH(QStringList, unused);
        QFETCH(QStringList, log);
        Mods mods;
        for (const QString& file : files)
            mods.add(file);
        make_folder(mods.path(u"_backup"_s));
        // An archive already in the backup must not turn up in the result, although no row's
        // server list names it.
        mods.add(u"_backup/alt.zip"_s);
        RecordingLog gui;
        // The namespace is needed because inside this class the plain name means the test slot.
        const QStringList found = tillmesh::find_unused(mods.dir, server_list(server), gui);
        QCOMPARE(sorted(found), sorted(unused));
        QCOMPARE(gui.lines(), log);
        // In listing order.
        QStringList listed;
        // Walks the folder in the order of list_archives() and keeps what was found. The result
        // has to equal this list, so a different order, a duplicate or a name that is not listed
        // makes the comparison fail.
        for (const ModArchive& archive : list_archives(mods.dir)) {
            if (found.contains(archive.file_name))
                listed.append(archive.file_name);
        }
        QCOMPARE(found, listed);
    }

    void moves_archives_and_folders()
    {
        Mods mods;
        mods.add(u"a.zip"_s, "A");
        mods.add(u"Äpfel Mod.v2.zip"_s, "B");
        // A folder whose name ends in .zip is moved like an archive, together with its contents.
        make_folder(mods.path(u"ordner.zip"_s));
        mods.add(u"ordner.zip/inhalt.txt"_s, "C");
        mods.add(u"bleibt.zip"_s, "D");
        RecordingLog gui;
        const QStringList files{u"a.zip"_s, u"ordner.zip"_s, u"Äpfel Mod.v2.zip"_s};
        backup_unused(mods.dir, files, gui);
        QCOMPARE(gui.lines(),
                 (QStringList{u"a.zip: → Backup"_s, u"ordner.zip: → Backup"_s, u"Äpfel Mod.v2.zip: → Backup"_s}));
        QCOMPARE(read_file(mods.backup(u"a.zip"_s)), QByteArray("A"));
        QCOMPARE(read_file(mods.backup(u"Äpfel Mod.v2.zip"_s)), QByteArray("B"));
        QCOMPARE(read_file(mods.backup(u"ordner.zip/inhalt.txt"_s)), QByteArray("C"));
        for (const QString& file : files)
            QVERIFY(!QFileInfo::exists(mods.path(file)));
        QCOMPARE(read_file(mods.path(u"bleibt.zip"_s)), QByteArray("D"));
        // Later listings no longer see them.
        QCOMPARE(tillmesh::find_unused(mods.dir, ServerModList(), gui), QStringList{u"bleibt.zip"_s});
    }

    void creates_backup_folder_with_parents()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        // Neither "spiel" nor "mods" exists yet; only the temporary folder does.
        const QString dir = tmp.filePath(u"spiel/mods"_s);
        RecordingLog gui;
        // Nothing to move: the folder is still created, parents included.
        backup_unused(dir, {}, gui);
        QVERIFY(QFileInfo(dir + u"/_backup"_s).isDir());
    }

    // An older copy in the backup is replaced, by a file or by a folder.
    void replaces_older_copy_data()
    {
        QTest::addColumn<bool>("new_is_folder");
        QTest::newRow("file over file") << false;
        QTest::newRow("folder over file") << true;
    }
    void replaces_older_copy()
    {
        QFETCH(bool, new_is_folder);
        Mods mods;
        make_folder(mods.path(u"_backup"_s));
        mods.add(u"_backup/a.zip"_s, "alt");
        if (new_is_folder) {
            make_folder(mods.path(u"a.zip"_s));
            mods.add(u"a.zip/neu.txt"_s, "neu");
        } else {
            mods.add(u"a.zip"_s, "neu");
        }
        RecordingLog gui;
        backup_unused(mods.dir, {u"a.zip"_s}, gui);
        QCOMPARE(gui.lines(), QStringList{u"a.zip: → Backup"_s});
        QVERIFY(!QFileInfo::exists(mods.path(u"a.zip"_s)));
        QCOMPARE(read_file(new_is_folder ? mods.backup(u"a.zip/neu.txt"_s) : mods.backup(u"a.zip"_s)),
                 QByteArray("neu"));
        // Nothing else left behind in the backup folder.
        QCOMPARE(entries(mods.path(u"_backup"_s)), QStringList{u"a.zip"_s});
    }

    // A folder standing under an archive's name in the backup may hold anything of the player's:
    // it is never replaced, that archive stays, the others are moved.
    void folder_in_backup_is_never_replaced_data()
    {
        QTest::addColumn<bool>("new_is_folder");
        QTest::newRow("archive file") << false;
        QTest::newRow("folder named like an archive") << true;
    }
    void folder_in_backup_is_never_replaced()
    {
        QFETCH(bool, new_is_folder);
        Mods mods;
        make_folder(mods.backup(u"a.zip/karten"_s));
        mods.add(u"_backup/a.zip/karten/hof.dds"_s, "Eigenes");
        if (new_is_folder) {
            make_folder(mods.path(u"a.zip"_s));
            mods.add(u"a.zip/neu.txt"_s, "neu");
        } else {
            mods.add(u"a.zip"_s, "neu");
        }
        mods.add(u"b.zip"_s, "B");
        RecordingLog gui;
        // The name clash with a.zip is logged and skipped without an Error, so b.zip behind it is
        // still moved.
        backup_unused(mods.dir, {u"a.zip"_s, u"b.zip"_s}, gui);
        QCOMPARE(gui.lines(),
                 (QStringList{u"a.zip: nicht ins Backup verschoben, dort liegt ein Ordner gleichen Namens"_s,
                              u"b.zip: → Backup"_s}));
        QCOMPARE(read_file(mods.backup(u"a.zip/karten/hof.dds"_s)), QByteArray("Eigenes"));
        // The new content must not be merged into the player's folder either: "karten" stays its
        // only entry.
        QCOMPARE(entries(mods.backup(u"a.zip"_s)), QStringList{u"karten"_s});
        QCOMPARE(read_file(new_is_folder ? mods.path(u"a.zip/neu.txt"_s) : mods.path(u"a.zip"_s)), QByteArray("neu"));
        QCOMPARE(read_file(mods.backup(u"b.zip"_s)), QByteArray("B"));
    }

    // The move of the new copy fails after the older copy was parked: the older copy comes back
    // byte for byte; when even that fails, the failure says where the older copy lies. A parked
    // copy that cannot be deleted after a successful move is a warning, not a failure.
    void failing_steps_keep_every_copy_data()
    {
        QTest::addColumn<QList<int>>("failing_moves"); // 1: parking, 2: the new copy, 3: putting back
        QTest::addColumn<bool>("removal_fails");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QStringList>("backup_listing");
        // Move 1 parks the older copy as a.zip.tillmesh-alt-1, move 2 fails, and move 3 brings the
        // older copy back to its name.
        QTest::newRow("new copy fails: older copy back") << QList<int>{2} << false << false << QStringList{u"a.zip"_s};
        // With move 3 failing too, the older copy exists only under its parked name, which the
        // error text has to give.
        QTest::newRow("new copy and putting back fail")
            << QList<int>{2, 3} << false << false << QStringList{u"a.zip.tillmesh-alt-1"_s};
        QTest::newRow("parking fails") << QList<int>{1} << false << false << QStringList{u"a.zip"_s};
        QTest::newRow("parked copy not deletable")
            << QList<int>{} << true << true << QStringList{u"a.zip"_s, u"a.zip.tillmesh-alt-1"_s};
    }
    void failing_steps_keep_every_copy()
    {
        QFETCH(QList<int>, failing_moves);
        QFETCH(bool, removal_fails);
        QFETCH(bool, moved);
        QFETCH(QStringList, backup_listing);
        Mods mods;
        make_folder(mods.path(u"_backup"_s));
        // 13 bytes repeated 5000 times make 65000 bytes, so a copy that was cut short would differ
        // from the original.
        const QByteArray older = QByteArray("alte Version ").repeated(5000);
        write_file(mods.backup(u"a.zip"_s), older);
        mods.add(u"a.zip"_s, "neu");
        mods.add(u"b.zip"_s, "B");
        int moves = 0;
        // The hook is asked before each step: an empty answer lets the step happen, any other text
        // makes it fail with that text. An empty target stands for a deletion, which returns early
        // and so does not advance the move counter.
        install_move_fault([&](const QString&, const QString& to) {
            if (to.isEmpty())
                return removal_fails ? u"gesperrt"_s : QString();
            return failing_moves.contains(++moves) ? u"Testfehler %1"_s.arg(moves) : QString();
        });
        RecordingLog gui;
        QString failure;
        try {
            backup_unused(mods.dir, {u"a.zip"_s, u"b.zip"_s}, gui);
        } catch (const Error& e) {
            failure = e.text();
        }
        // The hook refers to local variables of this test and has to be removed before they go out
        // of scope. The later backup calls in this test also need their moves to succeed.
        install_move_fault({});

        // Filtered by a.zip because b.zip lies in the backup too when the moves succeed.
        QCOMPARE(entries(mods.path(u"_backup"_s)).filter(u"a.zip"_s), backup_listing);
        if (moved) {
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            const QString parked = QDir::toNativeSeparators(mods.backup(u"a.zip.tillmesh-alt-1"_s));
            QCOMPARE(gui.lines(),
                     (QStringList{u"a.zip: → Backup"_s,
                                  u"a.zip: Warnung: ältere Kopie %1 konnte nicht gelöscht "
                                  u"werden (gesperrt); sie wird beim nächsten Backup entfernt"_s.arg(parked),
                                  u"b.zip: → Backup"_s}));
            QCOMPARE(read_file(mods.backup(u"a.zip"_s)), QByteArray("neu"));
            QCOMPARE(read_file(mods.backup(u"a.zip.tillmesh-alt-1"_s)), older);
            // The next backup removes the parked copy.
            backup_unused(mods.dir, {}, gui);
            QCOMPARE(entries(mods.path(u"_backup"_s)), (QStringList{u"a.zip"_s, u"b.zip"_s}));
            return;
        }
        QVERIFY(failure.contains(u"Testfehler"_s));
        // The failure comes before a.zip is logged and ends the whole call, so b.zip is neither
        // logged nor moved.
        QCOMPARE(gui.lines(), QStringList{});
        QCOMPARE(read_file(mods.path(u"a.zip"_s)), QByteArray("neu"));
        QCOMPARE(read_file(mods.path(u"b.zip"_s)), QByteArray("B"));
        QCOMPARE(read_file(mods.backup(backup_listing.first())), older);
        // Holds only for the row in which putting back fails as well.
        if (backup_listing.first() != u"a.zip"_s) {
            QVERIFY2(failure.contains(QDir::toNativeSeparators(mods.backup(backup_listing.first()))),
                     qPrintable(failure));
            // The next backup puts the parked copy back before anything else.
            backup_unused(mods.dir, {}, gui);
            QCOMPARE(entries(mods.path(u"_backup"_s)), QStringList{u"a.zip"_s});
            QCOMPARE(read_file(mods.backup(u"a.zip"_s)), older);
        }
    }

    // What an interrupted move left in the backup is settled at the next backup, and nothing that
    // is not ours is touched. Files are written as "name=content"; "m/" marks the mods folder.
    void leftovers_are_settled_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // A .part file is removed whether or not the finished archive exists: b.zip has none here.
        QTest::newRow("partial copy removed")
            << QStringList{u"a.zip=A"_s, u"a.zip.part=A halb"_s, u"b.zip.part=B halb"_s} << QStringList{u"a.zip=A"_s};
        QTest::newRow("parked copy removed when the archive is in place")
            << QStringList{u"a.zip=neu"_s, u"a.zip.tillmesh-alt-1=alt"_s} << QStringList{u"a.zip=neu"_s};
        // The higher number is the newer copy, so alt-2 becomes a.zip again. The older alt-1 and
        // the partial copy are then removed.
        QTest::newRow("newest parked copy put back when the archive is missing")
            << QStringList{u"a.zip.tillmesh-alt-1=älter"_s, u"a.zip.tillmesh-alt-2=alt"_s, u"a.zip.part=neu halb"_s}
            << QStringList{u"a.zip=alt"_s};
        // The backup has no a.zip, so the outdated archive is still in the mods folder. Renaming
        // the swap copy back is enough.
        QTest::newRow("swap copy put back before the outdated archive moved")
            << QStringList{u"a.zip.tillmesh-swap=gesucht"_s, u"m/a.zip=veraltet"_s}
            << QStringList{u"a.zip=gesucht"_s, u"m/a.zip=veraltet"_s};
        // Here the outdated archive already took the place in the backup. It has to return to the
        // mods folder first, or putting the swap copy back would overwrite it.
        QTest::newRow("swap undone after the outdated archive moved")
            << QStringList{u"a.zip=veraltet"_s, u"a.zip.tillmesh-swap=gesucht"_s}
            << QStringList{u"a.zip=gesucht"_s, u"m/a.zip=veraltet"_s};
        // These names only resemble the program's own: no .zip before .part, no number after alt-,
        // or a further extension at the end.
        QTest::newRow("the player's own files stay")
            << QStringList{u"notizen.part=N"_s, u"a.zip.tillmesh-alt-x=X"_s, u"a.zip.part.txt=T"_s,
                           u"a.zip.tillmesh-alt-1.zip=Z"_s}
            << QStringList{u"a.zip.part.txt=T"_s, u"a.zip.tillmesh-alt-1.zip=Z"_s, u"a.zip.tillmesh-alt-x=X"_s,
                           u"notizen.part=N"_s};
    }
    void leftovers_are_settled()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        Mods mods;
        make_folder(mods.path(u"_backup"_s));
        for (const QString& file : before) {
            // Everything after the first equals sign is content. "m/a.zip=veraltet" gives the name
            // "m/a.zip", and mid(2) strips the marker to leave a.zip in the mods folder.
            const QString name = file.section(u'=', 0, 0);
            const QByteArray content = file.section(u'=', 1).toUtf8();
            write_file(name.startsWith(u"m/"_s) ? mods.path(name.mid(2)) : mods.backup(name), content);
        }
        RecordingLog gui;
        backup_unused(mods.dir, {}, gui);
        QCOMPARE(gui.lines(), QStringList{});
        QStringList found;
        for (const QString& name : entries(mods.path(u"_backup"_s)))
            found.append(name + u'=' + QString::fromUtf8(read_file(mods.backup(name))));
        for (const QString& name : entries(mods.dir)) {
            // The backup folder itself is skipped, as its entries were added above. Rows therefore
            // list the backup's files first and those of the mods folder after them.
            if (name != u"_backup"_s)
                found.append(u"m/"_s + name + u'=' + QString::fromUtf8(read_file(mods.path(name))));
        }
        QCOMPARE(found, after);
    }

    void file_named_backup_in_the_way_fails()
    {
        Mods mods;
        mods.add(u"a.zip"_s);
        // A plain file takes the folder's name, so the backup folder cannot be created. The call
        // has to fail with that path in its text and leave both files as they are.
        mods.add(u"_backup"_s, "keine Ordner");
        RecordingLog gui;
        try {
            backup_unused(mods.dir, {u"a.zip"_s}, gui);
            QFAIL("backup with a file named _backup succeeded");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(QDir::toNativeSeparators(mods.path(u"_backup"_s))), qPrintable(e.text()));
        }
        QVERIFY(QFileInfo::exists(mods.path(u"a.zip"_s)));
        QCOMPARE(read_file(mods.path(u"_backup"_s)), QByteArray("keine Ordner"));
        QCOMPARE(gui.lines(), QStringList{});
    }

    // A failing move ends the operation; earlier moves stay done and logged, the older copy of
    // the failing one stays intact, later ones are not touched.
    void failure_keeps_earlier_moves()
    {
        Mods mods;
        mods.add(u"a.zip"_s, "A");
        mods.add(u"c.zip"_s, "C");
        make_folder(mods.path(u"_backup"_s));
        // weg.zip exists only in the backup, not in the mods folder, so moving it fails between
        // a.zip, which succeeds, and c.zip, which is never reached.
        mods.add(u"_backup/weg.zip"_s, "alt");
        RecordingLog gui;
        try {
            backup_unused(mods.dir, {u"a.zip"_s, u"weg.zip"_s, u"c.zip"_s}, gui);
            QFAIL("moving a missing archive succeeded");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(QDir::toNativeSeparators(mods.path(u"weg.zip"_s))), qPrintable(e.text()));
        }
        QCOMPARE(gui.lines(), QStringList{u"a.zip: → Backup"_s});
        QCOMPARE(read_file(mods.backup(u"a.zip"_s)), QByteArray("A"));
        QCOMPARE(read_file(mods.backup(u"weg.zip"_s)), QByteArray("alt"));
        QCOMPARE(read_file(mods.path(u"c.zip"_s)), QByteArray("C"));
        QVERIFY(!QFileInfo::exists(mods.backup(u"c.zip"_s)));
    }

    void missing_mods_folder_fails_to_list()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        RecordingLog gui;
        // Listing a missing folder is an Error, not an empty result. backup_unused() differs here
        // and creates the folder.
        QVERIFY_THROWS_EXCEPTION(Error, tillmesh::find_unused(tmp.filePath(u"mods"_s), ServerModList(), gui));
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
