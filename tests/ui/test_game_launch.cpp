// The game launch: the error box for a missing executable, the notice, and a real program
// started detached in the tool's working directory.

#include "core/settings.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/network.h"
#include "support/recording.h"
#include "support/test_main.h"
#include "ui/error_report.h"
#include "ui/game_launch.h"
#include "ui/main_window.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

namespace {

// A program that writes its working directory and its argument count into "marker.txt" there:
// a batch file on Windows (the shell runs .cmd files, not scripts with a #! line), a shell script
// elsewhere.
#ifdef Q_OS_WIN
const QString GAME_SCRIPT = u"FarmingSimulator2025.cmd"_s;
void write_game_script(const QString& path)
{
    // The script builds marker.tmp and renames it last, so a waiting test finds marker.txt either
    // absent or complete. The redirection stands before echo because "echo 0>> file" would make
    // cmd read the 0 as a handle number and not as the count.
    write_file(path,
               "@echo off\r\nset n=0\r\nfor %%a in (%*) do set /a n+=1\r\n"
               "> marker.tmp echo %CD%\r\n>> marker.tmp echo %n%\r\nmove /y marker.tmp marker.txt > nul\r\n");
}
#else
const QString GAME_SCRIPT = u"FarmingSimulator2025.sh"_s;
void write_game_script(const QString& path)
{
    // Two lines go out, the working directory and the argument count, and mv makes them visible
    // under the final name in one step.
    write_file(path, "#!/bin/sh\nprintf '%s\\n%s\\n' \"$(pwd)\" \"$#\" > marker.tmp\nmv marker.tmp marker.txt\n");
    // Without the execute bit the system refuses to run the script. A failing QVERIFY leaves only
    // this helper, not the test that called it.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}
#endif

} // namespace

// Each row gets a fresh temporary folder with "work" inside as the process's current directory, so
// relative paths and the marker file resolve there.
class GameLaunchTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString work_; // the tool's working directory

private Q_SLOTS:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        work_ = dir_->filePath(u"work"_s);
        QVERIFY(QDir().mkpath(work_));
        QVERIFY(QDir::setCurrent(work_));
    }

    void cleanup()
    {
        // The current directory has to move out first: Windows does not delete a folder that a
        // process is working in.
        QDir::setCurrent(QDir::tempPath());
        dir_.reset();
    }

    void shows_the_error_box_without_a_game_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("game_exe"); // null: absent
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << u"de"_s << QString() << u"Fehler"_s << u"Spiel-EXE nicht gefunden."_s;
        QTest::newRow("empty") << u"de"_s << u""_s << u"Fehler"_s << u"Spiel-EXE nicht gefunden."_s;
        // This relative name leads to a file that the test creates and deletes again before the
        // launch.
        QTest::newRow("deleted file") << u"de"_s << u"deleted.exe"_s << u"Fehler"_s << u"Spiel-EXE nicht gefunden."_s;
        QTest::newRow("english") << u"en"_s << u"/nonexistent/FarmingSimulator2025.exe"_s << u"Error"_s
                                 << u"Game executable not found."_s;
    }

    void shows_the_error_box_without_a_game()
    {
        QFETCH(QString, language);
        QFETCH(QString, game_exe);
        QFETCH(QString, title);
        QFETCH(QString, text);
        if (game_exe == u"deleted.exe"_s) {
            write_game_script(QDir(work_).filePath(game_exe));
            QVERIFY(QFile::remove(QDir(work_).filePath(game_exe)));
        }
        Settings cfg(Json{{"language", language.toStdString()}});
        // A null QString leaves the key out of the settings, while the "empty" row's literal is
        // not null and is stored as an empty text. That keeps the two rows apart.
        if (!game_exe.isNull())
            cfg.set_text("game_exe", game_exe);
        RecordingBoxes boxes;
        start_game(cfg);
        const auto shown = boxes.shown();
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(shown[0].kind, BoxKind::critical);
        QCOMPARE(shown[0].title, title);
        QCOMPARE(shown[0].text, text);
    }

    void starts_the_game_in_the_working_directory_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::newRow("absolute path") << false;
        QTest::newRow("relative to the working directory") << true;
    }

    void starts_the_game_in_the_working_directory()
    {
        QFETCH(bool, relative);
        // The game lives elsewhere; it must run in the tool's working directory.
        const QString game_dir = dir_->filePath(u"game dir"_s);
        QVERIFY(QDir().mkpath(game_dir));
        const QString game = QDir(game_dir).filePath(GAME_SCRIPT);
        write_game_script(game);
        Settings cfg(Json{{"language", "de"}});
        // "../game dir/" climbs out of work_ into its sibling, so the relative row names the same
        // file as the absolute one. The space in the folder name also has to survive the launch.
        cfg.set_text("game_exe", relative ? u"../game dir/"_s + GAME_SCRIPT : game);

        RecordingBoxes boxes;
        start_game(cfg);
        const auto shown = boxes.shown();
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(shown[0].kind, BoxKind::information);
        QCOMPARE(shown[0].title, u"Spiel starten"_s);
        QCOMPARE(shown[0].text, u"Das Spiel wird jetzt gestartet."_s);

        const QString marker = QDir(work_).filePath(u"marker.txt"_s);
        // The game runs detached, so there is no process object to wait on; the marker file is the
        // sign that it ran.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), DETACHED_START_TIMEOUT_MS);
        const QStringList lines = QString::fromUtf8(read_file(marker)).split(u'\n');
        // Both sides are made canonical because the temporary folder may be reached through a
        // symbolic link. trimmed() drops the carriage return of the batch file's lines.
        QCOMPARE(QDir(lines.value(0).trimmed()).canonicalPath(), QDir(work_).canonicalPath());
        QCOMPARE(lines.value(1).trimmed(), u"0"_s); // no arguments
        // A marker here would mean that the game had started in its own folder.
        QVERIFY(!QFile::exists(QDir(game_dir).filePath(u"marker.txt"_s)));
    }

    void a_program_that_cannot_start_goes_to_the_error_report()
    {
        // Executable, but no program the system can run.
        const QString game = QDir(work_).filePath(u"broken.bin"_s);
        // The literal is split after \x7f because the E of "ELF" would otherwise be read as
        // another hex digit. The 27 bytes are 1 + 3 + 3 + 19 characters and the closing zero.
        write_file(game,
                   QByteArray("\x7f"
                              "ELF\x02\x01\x01 this is no program",
                              27));
        QVERIFY(QFile::setPermissions(game, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        MainWindow window(Json{{"game_exe", game.toStdString()}}, WindowOptions{refused_directory_url(), [] {}});
        RecordingBoxes boxes;
        window.game_button->click(); // the handler's error goes to the error report
        const auto shown = boxes.shown();
        // The notice is shown before the start is tried, so a failed start gives two boxes: first
        // the information, then the error naming the file.
        QCOMPARE(shown.size(), 2u);
        QCOMPARE(shown[0].kind, BoxKind::information);
        QCOMPARE(shown[1].kind, BoxKind::critical);
        QVERIFY2(shown[1].text.contains(u"broken.bin"_s), qPrintable(shown[1].text));
        // The error must not leave the window locked, or the user could not go on after closing
        // the box.
        QVERIFY(window.isEnabled());
    }
};

TILLMESH_TEST_MAIN(GameLaunchTest)
#include "test_game_launch.moc"
