#include "core/error.h"
#include "inventory/backup.h"
#include "inventory/mods_folder.h"
#include "inventory_fixture.h"
#include "support/recording.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

namespace {

struct Mods {
    QTemporaryDir tmp;
    QString dir;
    Mods()
    {
        if (!tmp.isValid())
            throw std::runtime_error("no temporary directory");
        dir = tmp.filePath(u"mods"_s);
        make_folder(dir);
    }
    QString path(const QString& name) const { return QDir(dir).filePath(name); }
    QString backup(const QString& name) const { return QDir(dir).filePath(u"_backup/"_s + name); }
    void add(const QString& name, const QByteArray& content = "neu") const { write_file(path(name), content); }
};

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
        QTest::newRow("empty server list: all but .zip")
            << QStringList {u"a.zip"_s, u".zip"_s, u"b.zip"_s} << QStringList {}
            << QStringList {u"a.zip"_s, u"b.zip"_s} << QStringList {u": geschützt"_s};
        QTest::newRow("listed mods stay")
            << QStringList {u"a.zip"_s, u"b.zip"_s, u"Äpfel Mod.v2.zip"_s} << QStringList {u"a"_s, u"Äpfel Mod.v2"_s}
            << QStringList {u"b.zip"_s} << QStringList {};
        QTest::newRow("letter case differs: unused")
            << QStringList {u"mod.zip"_s, u"Other.zip"_s} << QStringList {u"Mod"_s, u"Other"_s}
            << QStringList {u"mod.zip"_s} << QStringList {};
        QTest::newRow("other extensions never offered")
            << QStringList {u"a.ZIP"_s, u"b.zip.bak"_s, u"c.txt"_s, u"d.zip"_s} << QStringList {}
            << QStringList {u"d.zip"_s} << QStringList {};
        QTest::newRow("protected even when the server lists it")
            << QStringList {u".zip"_s} << QStringList {QString()} << QStringList {} << QStringList {u": geschützt"_s};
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
        mods.add(u"_backup/alt.zip"_s);
        RecordingLog gui;
        const QStringList found = tillmesh::find_unused(mods.dir, server_list(server), gui);
        QCOMPARE(sorted(found), sorted(unused));
        QCOMPARE(gui.lines(), log);
        // In listing order.
        QStringList listed;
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
        make_folder(mods.path(u"ordner.zip"_s));
        mods.add(u"ordner.zip/inhalt.txt"_s, "C");
        mods.add(u"bleibt.zip"_s, "D");
        RecordingLog gui;
        const QStringList files {u"a.zip"_s, u"ordner.zip"_s, u"Äpfel Mod.v2.zip"_s};
        backup_unused(mods.dir, files, gui);
        QCOMPARE(gui.lines(), (QStringList {u"a.zip: → Backup"_s, u"ordner.zip: → Backup"_s,
                                            u"Äpfel Mod.v2.zip: → Backup"_s}));
        QCOMPARE(read_file(mods.backup(u"a.zip"_s)), QByteArray("A"));
        QCOMPARE(read_file(mods.backup(u"Äpfel Mod.v2.zip"_s)), QByteArray("B"));
        QCOMPARE(read_file(mods.backup(u"ordner.zip/inhalt.txt"_s)), QByteArray("C"));
        for (const QString& file : files)
            QVERIFY(!QFileInfo::exists(mods.path(file)));
        QCOMPARE(read_file(mods.path(u"bleibt.zip"_s)), QByteArray("D"));
        // Later listings no longer see them.
        QCOMPARE(tillmesh::find_unused(mods.dir, ServerModList(), gui), QStringList {u"bleibt.zip"_s});
    }

    void creates_backup_folder_with_parents()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString dir = tmp.filePath(u"spiel/mods"_s);
        RecordingLog gui;
        // Nothing to move: the folder is still created, parents included.
        backup_unused(dir, {}, gui);
        QVERIFY(QFileInfo(dir + u"/_backup"_s).isDir());
    }

    // An older copy in the backup is replaced, whether file or folder, by file or folder.
    void replaces_older_copy_data()
    {
        QTest::addColumn<bool>("old_is_folder");
        QTest::addColumn<bool>("new_is_folder");
        QTest::newRow("file over file") << false << false;
        QTest::newRow("file over folder") << true << false;
        QTest::newRow("folder over file") << false << true;
        QTest::newRow("folder over folder") << true << true;
    }
    void replaces_older_copy()
    {
        QFETCH(bool, old_is_folder);
        QFETCH(bool, new_is_folder);
        Mods mods;
        make_folder(mods.path(u"_backup"_s));
        if (old_is_folder) {
            make_folder(mods.backup(u"a.zip"_s));
            mods.add(u"_backup/a.zip/alt.txt"_s, "alt");
        } else {
            mods.add(u"_backup/a.zip"_s, "alt");
        }
        if (new_is_folder) {
            make_folder(mods.path(u"a.zip"_s));
            mods.add(u"a.zip/neu.txt"_s, "neu");
        } else {
            mods.add(u"a.zip"_s, "neu");
        }
        RecordingLog gui;
        backup_unused(mods.dir, {u"a.zip"_s}, gui);
        QCOMPARE(gui.lines(), QStringList {u"a.zip: → Backup"_s});
        QVERIFY(!QFileInfo::exists(mods.path(u"a.zip"_s)));
        QCOMPARE(read_file(new_is_folder ? mods.backup(u"a.zip/neu.txt"_s) : mods.backup(u"a.zip"_s)),
                 QByteArray("neu"));
        QVERIFY(!QFileInfo::exists(mods.backup(u"a.zip/alt.txt"_s)));
        // Nothing else left behind in the backup folder.
        QCOMPARE(QDir(mods.path(u"_backup"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList {u"a.zip"_s});
    }

    void file_named_backup_in_the_way_fails()
    {
        Mods mods;
        mods.add(u"a.zip"_s);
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
        QCOMPARE(gui.lines(), QStringList {});
    }

    // A failing move ends the operation; earlier moves stay done and logged, the older copy of
    // the failing one stays intact, later ones are not touched.
    void failure_keeps_earlier_moves()
    {
        Mods mods;
        mods.add(u"a.zip"_s, "A");
        mods.add(u"c.zip"_s, "C");
        make_folder(mods.path(u"_backup"_s));
        mods.add(u"_backup/weg.zip"_s, "alt");
        RecordingLog gui;
        try {
            backup_unused(mods.dir, {u"a.zip"_s, u"weg.zip"_s, u"c.zip"_s}, gui);
            QFAIL("moving a missing archive succeeded");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(QDir::toNativeSeparators(mods.path(u"weg.zip"_s))), qPrintable(e.text()));
        }
        QCOMPARE(gui.lines(), QStringList {u"a.zip: → Backup"_s});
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
        QVERIFY_THROWS_EXCEPTION(Error, tillmesh::find_unused(tmp.filePath(u"mods"_s), ServerModList(), gui));
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
