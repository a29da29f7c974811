// The demo that tools/dev.sh demo starts the program in: its preparation, and a whole sync run
// against it (the same run as the end-to-end sync tests, without the window), so that the demo
// keeps showing what it is meant to show.

#include "core/error.h"
#include "core/saved_servers.h"
#include "core/settings.h"
#include "demo_folder.h"
#include "inventory/hash_cache.h"
#include "inventory/mod_hash.h"
#include "inventory/mods_folder.h"
#include "mod_desc.h"
#include "mod_server.h"
#include "server/feed_round.h"
#include "server/mod_list.h"
#include "support/python.h"
#include "support/recording.h"
#include "support/test_main.h"
#include "support/working_folder.h"
#include "sync/sync_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;
using namespace tillmesh::demo;
using tillmesh::mod_server::ModDesc;
using tillmesh::mod_server::ModServer;

namespace tillmesh::test {

namespace {

// Every file below `folder`, relative, sorted, with its mod hash.
std::map<QString, QString> hashed_tree(const QString& folder)
{
    std::map<QString, QString> files;
    const QDir base(folder);
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QDir dir(pending.takeFirst());
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (entry.isDir())
                pending.append(entry.filePath());
            else
                files[base.relativeFilePath(entry.filePath())] = giants_md5(entry.filePath());
        }
    }
    return files;
}

QStringList names_of(const std::map<QString, QString>& files)
{
    QStringList names;
    for (const auto& [name, hash] : files)
        names.append(name);
    return names;
}

struct SyncRecorders {
    RecordingLog log;
    RecordingBar mod_bar;
    RecordingBar total_bar;
    RecordingLabel label;
    AnsweringQuestion question{true};
    SyncView view() { return SyncView{log, mod_bar, total_bar, label, question}; }
};

void run_sync(Settings& cfg, SyncRecorders& r)
{
    try {
        sync(cfg, r.view());
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
}

const QString RESTORED = u"FS25_SeasonalWeather"_s; // the one in mods/_backup

// The run's lines about the server, the cache, the backup, the downloads and its end; without the
// lines about the archive that waits in the backup (a run may restore it from there or download
// it again, and says so in its own words) and without notes of other kinds.
QStringList run_lines(const QStringList& lines)
{
    QStringList kept;
    for (const QString& line : lines) {
        if (line.contains(RESTORED))
            continue;
        if (line == u"Server laden..."_s || line == u"Lade Hash Cache..."_s || line == u"FERTIG"_s
            || line.endsWith(u" nicht verwendete Mods gefunden"_s) || line.endsWith(u": → Backup"_s)
            || line.endsWith(u": Download..."_s) || line.startsWith(u"FEHLER"_s) || line.startsWith(u"Stop"_s))
            kept.append(line);
    }
    return kept;
}

const std::pair<QString, QString> CLEANUP_QUESTION{u"Cleanup"_s,
                                                   u"1 Mods sind nicht auf dem Server.\nIn Backup verschieben?"_s};

} // namespace

class TestDemo : public QObject {
    Q_OBJECT

private:
    QTemporaryDir cache_; // the generated archives, shared by the tests as the build folder's are

private Q_SLOTS:
    void initTestCase() { QVERIFY(cache_.isValid()); }
    void demo_sync_brings_the_game_folder_in_line();
    void archives_are_real_zip_files();
    void preparing_again_starts_afresh_and_reuses_archives();
    void foreign_folders_are_refused_data();
    void foreign_folders_are_refused();
};

void TestDemo::demo_sync_brings_the_game_folder_in_line()
{
    QTemporaryDir dir;
    const DemoFolders folders = prepare_demo(dir.filePath(u"demo"_s), cache_.path());
    ModServer server(folders.server);
    write_demo_settings(folders, server.feed_url(), u"de"_s);
    write_demo_servers(folders, server.feed_url(), QString::fromLatin1(DEMO_SERVER_NAME));
    write_demo_backup_cache(folders);

    // As the program starts in the demo: the working folder, its settings, the start-up refresh.
    tillmesh::test::WorkingFolder work(folders.work);
    QVERIFY(work.entered());
    Settings cfg(load_config());
    QCOMPARE(cfg.text("modlist_url"), server.feed_url());
    update_hash_cache(mods_folder(*cfg.text("ls25_folder")));

    // Its saved servers: the demo server, whose card tells from the caches what the sync will do
    // (three missing and the one waiting in the backup, one outdated), and one that is offline.
    const std::vector<SavedServer> saved = saved_server_list(load_saved_servers());
    QCOMPARE(saved.size(), std::size_t(2));
    QCOMPARE(saved[0].modlist_url, server.feed_url());
    QCOMPARE(saved[1].modlist_url, QString::fromLatin1(DEMO_OFFLINE_FEED));
    const FeedResult before = fetch_feed_result(server.feed_url());
    QVERIFY2(before.readiness.has_value(), qPrintable(before.failure));
    QCOMPARE((QList<int>{before.readiness->missing, before.readiness->outdated, before.readiness->in_backup}),
             (QList<int>{4, 1, 1}));
    QVERIFY(!fetch_feed_result(QString::fromLatin1(DEMO_OFFLINE_FEED)).feed.has_value());

    const std::map<QString, QString> served = hashed_tree(folders.server);
    SyncRecorders first;
    run_sync(cfg, first);
    QCOMPARE(run_lines(first.log.lines()),
             (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"1 nicht verwendete Mods gefunden"_s,
                          u"FS25_OldBarn.zip: → Backup"_s,
                          // missing ones first, then the outdated one, each in the server's order
                          u"FS25_FieldLights: Download..."_s, u"FS25_NordfeldMap: Download..."_s,
                          u"FS25_SiloExtension: Download..."_s, u"FS25_FarmShops: Download..."_s, u"FERTIG"_s}));
    const auto asked = first.question.asked();
    QVERIFY(std::find(asked.begin(), asked.end(), CLEANUP_QUESTION) != asked.end());
    QCOMPARE(first.label.texts().last(), u"✅ Alle Downloads abgeschlossen"_s);

    // The mods folder now holds exactly the server's archives, byte for byte (the mod hash covers
    // bytes and name), and the one the server does not list waits in the backup.
    std::map<QString, QString> mods = hashed_tree(folders.mods);
    QVERIFY(mods.count(u"_backup/FS25_OldBarn.zip"_s) == 1);
    std::erase_if(mods, [](const auto& file) { return file.first.startsWith(u"_backup/"_s); });
    QCOMPARE(names_of(mods), names_of(served));
    QVERIFY(mods == served);
    const Json cache = load_hash_cache();
    for (const auto& [file, hash] : served) {
        const std::string name = file.chopped(4).toStdString();
        QVERIFY2(cache.contains(name), name.c_str());
        QCOMPARE(QString::fromStdString(cache[name]["hash"].get<std::string>()), hash);
    }

    // The card agrees: nothing left to load.
    const FeedResult after = fetch_feed_result(server.feed_url());
    QVERIFY(after.readiness.has_value() && after.readiness->up_to_date());

    // A second run finds nothing to do.
    SyncRecorders second;
    run_sync(cfg, second);
    QCOMPARE(run_lines(second.log.lines()), (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"FERTIG"_s}));
    QCOMPARE(second.log.lines().filter(RESTORED), QStringList());
    QVERIFY(second.question.asked().empty());
}

void TestDemo::archives_are_real_zip_files()
{
    QTemporaryDir dir;
    const DemoFolders folders = prepare_demo(dir.filePath(u"demo"_s), cache_.path());
    // What the mod server shows for each: the demo's modDesc.xml fields, deflated in the archive.
    for (const DemoMod& mod : demo_mods()) {
        if (mod.placement == Placement::unused)
            continue;
        const QString path = folders.server + u'/' + mod.name + u".zip"_s;
        const ModDesc desc = mod_server::read_mod_desc(path);
        QCOMPARE(desc, (ModDesc{mod.author, mod.version, mod.title_en}));
        QVERIFY2(QFileInfo(path).size() >= qint64(mod.size_mb) * 1024 * 1024, qPrintable(path));
    }

    // An independent reader checks the layout and every entry's CRC.
    const QString python = working_python3();
    if (python.isEmpty())
        QSKIP("no Python 3 that runs (python3 or python on PATH): the archives are not checked by a second reader");
    QStringList archives;
    for (const QString& name : QDir(folders.server).entryList({u"*.zip"_s}, QDir::Files, QDir::Name))
        archives.append(folders.server + u'/' + name);
    QProcess check;
    check.setWorkingDirectory(dir.path());
    check.start(python,
                QStringList{u"-c"_s,
                            u"import sys, zipfile\n"
                            "for path in sys.argv[1:]:\n"
                            "    z = zipfile.ZipFile(path)\n"
                            "    assert z.testzip() is None, path\n"
                            "    print(' '.join(i.filename + ':' + str(i.compress_type) for i in z.infolist()))\n"_s}
                    + archives);
    QVERIFY(check.waitForFinished(300000));
    QCOMPARE(QString::fromUtf8(check.readAllStandardError()), QString());
    QCOMPARE(check.exitCode(), 0);
    const QStringList listings = QString::fromUtf8(check.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(listings.size(), archives.size());
    for (const QString& listing : listings)
        QCOMPARE(listing, u"modDesc.xml:8 data/content.i3d.shapes:0"_s);
}

void TestDemo::preparing_again_starts_afresh_and_reuses_archives()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(u"demo"_s);
    const DemoFolders folders = prepare_demo(root, cache_.path());
    const std::map<QString, QString> prepared = hashed_tree(root);
    const QStringList cache_files = names_of(hashed_tree(cache_.path()));
    std::map<QString, FileStamp> cache_stamps;
    for (const QString& file : cache_files)
        cache_stamps[file] = file_stamp(cache_.filePath(file));

    // What a demo run and the user leave behind, and a file beside the demo folder.
    const QString outdated = folders.mods + u"/FS25_FarmShops.zip"_s;
    QVERIFY(QFile::remove(outdated));
    QVERIFY(QFile::copy(folders.server + u"/FS25_FarmShops.zip"_s, outdated));
    QVERIFY(QFile::rename(folders.mods + u"/FS25_OldBarn.zip"_s, folders.mods + u"/_backup/FS25_OldBarn.zip"_s));
    QFile stray(folders.work + u"/mod_hash_cache.json"_s);
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();
    QFile beside(dir.filePath(u"beside.txt"_s));
    QVERIFY(beside.open(QIODevice::WriteOnly));
    QCOMPARE(beside.write("kept"), 4);
    beside.close();

    prepare_demo(root, cache_.path());
    QVERIFY(hashed_tree(root) == prepared);
    QCOMPARE(names_of(hashed_tree(root)), names_of(prepared));
    QCOMPARE(names_of(hashed_tree(cache_.path())), cache_files);
    for (const auto& [file, stamp] : cache_stamps) {
        const FileStamp now = file_stamp(cache_.filePath(file));
        QVERIFY2(now.size == stamp.size && now.mtime == stamp.mtime, qPrintable(file));
    }
    QCOMPARE(QFileInfo(dir.filePath(u"beside.txt"_s)).size(), 4);

    // The content is fixed: a cache made anew gives the same archives.
    QTemporaryDir other_cache;
    QTemporaryDir other;
    prepare_demo(other.filePath(u"demo"_s), other_cache.path());
    QVERIFY(hashed_tree(other.filePath(u"demo"_s)) == prepared);
}

void TestDemo::foreign_folders_are_refused_data()
{
    QTest::addColumn<QString>("root");  // relative to the test's folder
    QTest::addColumn<QString>("cache"); // relative to the test's folder
    QTest::newRow("a folder with files of its own") << u"mine"_s << u"cache"_s;
    QTest::newRow("a file") << u"mine/notes.txt"_s << u"cache"_s;
    QTest::newRow("the cache inside the demo folder") << u"empty"_s << u"empty/cache"_s;
    QTest::newRow("the demo folder inside the cache") << u"cache/demo"_s << u"cache"_s;
    QTest::newRow("the demo folder is the cache") << u"cache"_s << u"cache"_s;
}

void TestDemo::foreign_folders_are_refused()
{
    QFETCH(QString, root);
    QFETCH(QString, cache);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"mine/sub"_s));
    QVERIFY(QDir(dir.path()).mkpath(u"empty"_s));
    QVERIFY(QDir(dir.path()).mkpath(u"cache"_s));
    QFile notes(dir.filePath(u"mine/notes.txt"_s));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    QCOMPARE(notes.write("my own notes"), 12);
    notes.close();
    const std::map<QString, QString> before = hashed_tree(dir.path());
    const QStringList folders_before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    QVERIFY_THROWS_EXCEPTION(Error, prepare_demo(dir.filePath(root), dir.filePath(cache)));
    QVERIFY(hashed_tree(dir.path()) == before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), folders_before);
}

} // namespace tillmesh::test

TILLMESH_TEST_GUILESS_MAIN(tillmesh::test::TestDemo)
#include "test_demo.moc"
