// The look at the game before a run's first move or download, and which running images count as
// the game.

#include "sync_fixture.h"

#include "inventory/hash_cache.h"
#include "mod_server.h"
#include "support/test_main.h"
#include "sync/running_programs.h"

#include <QCoreApplication>
#include <QTest>

#include <mutex>

using namespace Qt::StringLiterals;
using tillmesh::mod_server::ModServer;

namespace tillmesh::test {

namespace {

// Doubles as a marker in the data rows: the test expects the second question just where the
// expected lines contain this one.
const QString GAME_LINE = u"Das Spiel läuft: geladene Mods können nicht ersetzt werden, bitte das Spiel beenden"_s;

// Yes to the backup question; `game_answer` to the question whether to go on while the game runs.
class AnswerByTitle final : public YesNoQuestion {
public:
    explicit AnswerByTitle(bool game_answer) : game_answer_(game_answer) {}
    bool ask(const QString& title, const QString& text) override
    {
        // The same lock covers the append here and the copy in asked(), so the list can be read
        // while a run on another thread is asking.
        const std::lock_guard lock(mutex_);
        asked_.append(title + u": "_s + text);
        // The cleanup question gets yes whatever game_answer_ is; a no there would be a second
        // reason for old.zip to stay and would blur what the game question does.
        return title == u"Cleanup"_s || game_answer_;
    }
    QStringList asked() const
    {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    bool game_answer_;
    mutable std::mutex mutex_;
    QStringList asked_;
};

// Precondition of the "running" rows: the list of running programs must contain this test's own
// executable. Where the system gives no such list, the loop finds nothing and the caller skips
// these rows.
bool this_program_is_seen_running()
{
    const QString self = QCoreApplication::applicationFilePath();
    for (const QString& image : running_program_paths())
        if (is_game_image(self, image))
            return true;
    return false;
}

} // namespace

class TestGameCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void which_images_are_the_game_data();
    void which_images_are_the_game();
    void a_running_game_is_asked_about_before_the_first_move_data();
    void a_running_game_is_asked_about_before_the_first_move();
};

void TestGameCheck::which_images_are_the_game_data()
{
    QTest::addColumn<QString>("game_exe");
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("is_game");
    const QString launcher = u"C:\\Games\\FS25\\FarmingSimulator2025.exe"_s;
    QTest::newRow("the executable") << launcher << launcher << true;
    QTest::newRow("other letter case") << launcher << u"c:\\games\\fs25\\farmingsimulator2025.EXE"_s << true;
    QTest::newRow("other separators") << launcher << u"C:/Games/FS25/FarmingSimulator2025.exe"_s << true;
    // The image has another name and lies one folder deeper than the configured executable, yet
    // counts as the game, so comparing the two paths for equality is not enough.
    QTest::newRow("the game the launcher starts")
        << launcher << u"C:\\Games\\FS25\\x64\\FarmingSimulator2025Game.exe"_s << true;
    // The counterpart of the row above: lying in the game's folder does not by itself make a
    // program the game.
    QTest::newRow("another program in its folder") << launcher << u"C:\\Games\\FS25\\unins000.exe"_s << false;
    QTest::newRow("the same name elsewhere") << launcher << u"D:\\Copy\\FarmingSimulator2025.exe"_s << false;
    // Catches a plain prefix comparison: "C:\Games\FS25 Mods" begins with "C:\Games\FS25", so the
    // folder has to match up to a separator.
    QTest::newRow("a folder that only begins alike")
        << launcher << u"C:\\Games\\FS25 Mods\\FarmingSimulator2025Game.exe"_s << false;
    QTest::newRow("a POSIX path") << u"/opt/fs25/game"_s << u"/opt/fs25/game"_s << true;
    // An empty setting must match no image at all; otherwise a user without a configured game
    // would be asked about any running program.
    QTest::newRow("no executable set") << QString() << launcher << false;
}

void TestGameCheck::which_images_are_the_game()
{
    QFETCH(QString, game_exe);
    QFETCH(QString, image);
    QFETCH(bool, is_game);
    QCOMPARE(is_game_image(game_exe, image), is_game);
}

void TestGameCheck::a_running_game_is_asked_about_before_the_first_move_data()
{
    QTest::addColumn<QString>("game");
    QTest::addColumn<bool>("game_answer");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("listing");
    // Common to all four rows: the mod list is loaded and the unused mod counted before the game
    // is looked at, so GAME_LINE can come no earlier than after these lines.
    const QStringList head{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"1 nicht verwendete Mods gefunden"_s};
    const QStringList done{u"_backup/"_s, u"wanted.zip"_s};
    // The counts are one download, none restored, one moved to the backup, none current and none
    // failed. The archive has 1000 bytes, which rounds to 0.0 MB.
    const QStringList moved{u"old.zip: → Backup"_s, u"wanted: Download..."_s, summary_line(1, u"0.0"_s, 0, 1, 0, 0),
                            u"FERTIG"_s};
    // In this row and the next the game answer is no, yet the run goes to its end: the answer must
    // not matter when no running game was found.
    QTest::newRow("no game set") << u""_s << false << head + moved << done;
    QTest::newRow("game not running") << u"not running"_s << false << head + moved << done;
    // The test program itself is the running game.
    QTest::newRow("game running, go on") << u"running"_s << true << head + QStringList{GAME_LINE} + moved << done;
    // After a no the log ends with GAME_LINE, without "FERTIG", and the mods folder is untouched:
    // old.zip was not moved and wanted.zip was not fetched.
    QTest::newRow("game running, stop here")
        << u"running"_s << false << head + QStringList{GAME_LINE} << QStringList{u"old.zip"_s};
}

void TestGameCheck::a_running_game_is_asked_about_before_the_first_move()
{
    QFETCH(QString, game);
    QFETCH(bool, game_answer);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, listing);
    if (game == u"running"_s && !this_program_is_seen_running())
        QSKIP("this system does not tell which programs run (no /proc): the look at the game does nothing here");
    // Declared before the server and the settings, so the folders outlive both, and the working
    // directory is already the temporary one when the hash cache is written.
    SyncFolders f;
    write_file(f.served(u"wanted.zip"_s), archive_bytes("wanted"));
    write_file(f.mod(u"old.zip"_s), archive_bytes("old"));
    update_hash_cache(f.mods);
    ModServer server(f.server);
    Settings cfg = settings_for(f.game, server.modlist_url());
    if (game == u"running"_s) {
        // The test program is certain to be running while sync() works, so it stands in for the
        // game without starting a second process.
        cfg.set_text("game_exe", QCoreApplication::applicationFilePath());
    } else if (game == u"not running"_s) {
        // The file exists but no process runs from it, which tells "set but idle" apart from the
        // row with no executable set.
        const QString idle = f.dir.filePath(u"FS25/FarmingSimulator2025.exe"_s);
        write_file(idle, "MZ");
        cfg.set_text("game_exe", idle);
    }
    RecordingLog log;
    RecordingBar mod_bar;
    RecordingBar total_bar;
    RecordingLabel label;
    AnswerByTitle question(game_answer);
    // Called directly and not through start_sync, so the run has ended when the call returns and
    // the recorders can be read without waiting.
    sync(cfg, SyncView{log, mod_bar, total_bar, label, question});

    QCOMPARE(masked_times(log.lines()), lines);
    QCOMPARE(folder_listing(f.mods), listing);
    QStringList asked{u"Cleanup: 1 Mods sind nicht auf dem Server.\nIn Backup verschieben?"_s};
    if (lines.contains(GAME_LINE))
        asked.append(u"Spiel läuft: Das Spiel läuft und hält geladene Mods offen: sie können nicht ersetzt "
                     u"werden.\nTrotzdem weitermachen?"_s);
    // Compares texts, order and number of the questions: the cleanup question comes first, and the
    // game question follows once or is missing altogether.
    QCOMPARE(question.asked(), asked);
}

} // namespace tillmesh::test

TILLMESH_TEST_GUILESS_MAIN(tillmesh::test::TestGameCheck)
#include "test_game_check.moc"
