// The start-up check: server name from the directory, the statuses for a missing folder, a
// missing mods folder, a current cache and a failing refresh, and the window showing them.

#include "core/saved_servers.h"
#include "core/settings.h"
#include "core/worker.h"
#include "inventory/hash_cache.h"
#include "inventory/mods_folder_lock.h"
#include "loopback_server.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/network.h"
#include "support/recording.h"
#include "support/stdout_capture.h"
#include "support/test_main.h"
#include "ui/main_window.h"
#include "ui/serverlist_page.h"
#include "ui/settings_page.h"
#include "ui/start.h"
#include "ui/startup_check.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

namespace {

using Statuses = std::vector<std::pair<QString, QString>>;

// Text and colour must both match. HASHING_MODS opens each status list that is compared in full,
// while READY and HASH_FAILED are two of the possible endings.
const std::pair<QString, QString> HASHING_MODS{u"🔄 Hashing Mods..."_s, u"orange"_s};
const std::pair<QString, QString> READY{u"✅ Bereit"_s, u"lightgreen"_s};
const std::pair<QString, QString> HASH_FAILED{u"❌ Fehler beim Hash"_s, u"red"_s};

} // namespace

// Each test runs in a fresh temporary folder that is also the current directory, since settings
// and hash cache are reached by bare file names. Most tests call the check directly and compare
// what the recorders hold once it returns. The last two go through a real window and need an event
// loop.
class StartupCheckTest : public QObject {
    Q_OBJECT

private:
    // A pointer rather than a plain member, so that cleanup can remove the folder at a chosen
    // moment and init can make a new one for the next test.
    std::unique_ptr<QTemporaryDir> dir_;
    QString directory_;

    // Both helpers only build a path and create nothing. Whether the folder exists is part of each
    // case, so a test makes it with mkpath when it needs it.
    QString game_folder() const { return dir_->filePath(u"LS25"_s); }
    QString mods_folder() const { return dir_->filePath(u"LS25/mods"_s); }

private Q_SLOTS:
    // Before any request: Qt keeps a connection object per host and port with the TLS settings of
    // its first request, so an early request to a port that a later server gets would otherwise
    // pin that port to the settings without the test CA.
    void initTestCase() { loopback::trust_test_ca(); }

    // Runs before each test and each data row. The directory URL defaults to one that refuses
    // connections, so only tests with their own server get a list.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(dir_->path()));
        directory_ = refused_directory_url();
    }

    // The order matters: workers may still use files in the folder, and some systems refuse to
    // remove a folder that is the current directory. So the workers end first, then the process
    // moves out, then the folder is deleted.
    void cleanup()
    {
        wait_for_workers(); // a check started by init_start ends before its folder goes
        QDir::setCurrent(QDir::tempPath());
        dir_.reset();
    }

    void without_a_game_folder_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("status");
        QTest::newRow("no settings file") << QByteArray() << u"❌ Kein Ordner gesetzt"_s;
        QTest::newRow("empty folder") << QByteArray("{\"ls25_folder\": \"\"}") << u"❌ Kein Ordner gesetzt"_s;
        QTest::newRow("null folder") << QByteArray("{\"ls25_folder\": null}") << u"❌ Kein Ordner gesetzt"_s;
        // This row has no folder key at all, unlike the empty and null rows, and its language key
        // makes the expected status English.
        QTest::newRow("english") << QByteArray("{\"language\": \"en\", \"modlist_url\": \"http://127.0.0.1/x.xml\"}")
                                 << u"❌ No folder set"_s;
    }

    void without_a_game_folder()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, status);
        // An empty byte array stands for no settings file, so nothing is written and the check has
        // to cope with its absence.
        if (!settings.isEmpty())
            write_settings_bytes(settings);
        RecordingHooks hooks;
        run_startup_check(directory_);
        QCOMPARE(hooks.statuses(), (Statuses{HASHING_MODS, {status, u"red"_s}}));
        // The directory cannot be reached: the fixed German name, also in English.
        QCOMPARE(hooks.servers(), QStringList{u"Manueller Server"_s});
    }

    // The check's own texts are fixed German texts in both languages; only the no-folder status
    // follows the language.
    void without_a_mods_folder_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("german") << u"de"_s;
        QTest::newRow("english") << u"en"_s;
    }

    void without_a_mods_folder()
    {
        QFETCH(QString, language);
        // Only the game folder is made, without mods inside it. This gets the check past the
        // no-folder status and on to the missing mods folder.
        QVERIFY(QDir().mkpath(game_folder()));
        write_settings(Json{{"ls25_folder", game_folder().toStdString()}, {"language", language.toStdString()}});
        RecordingHooks hooks;
        run_startup_check(directory_);
        QCOMPARE(hooks.statuses(), (Statuses{HASHING_MODS, {u"❌ Mods Ordner fehlt"_s, u"red"_s}}));
        QVERIFY(!QFile::exists(QString::fromUtf8(HASH_CACHE_FILE)));
    }

    void three_unchanged_archives_show_their_progress()
    {
        QVERIFY(QDir().mkpath(mods_folder()));
        // Each archive holds its own name 100 times, so FS25_A.zip has 10 × 100 = 1000 bytes and
        // the three contents differ.
        for (const char* name : {"FS25_A.zip", "FS25_B.zip", "FS25_C.zip"})
            write_file(QDir(mods_folder()).filePath(QString::fromUtf8(name)), QByteArray(name).repeated(100));
        write_settings(Json{{"ls25_folder", game_folder().toStdString()}});
        update_hash_cache(mods_folder()); // the cache is current before the check
        QVERIFY(QFile::exists(QString::fromUtf8(HASH_CACHE_FILE)));
        // The bytes are kept to compare after the check: with unchanged archives the cache file
        // must come out identical, not merely equivalent.
        const QByteArray cache = read_file(QString::fromUtf8(HASH_CACHE_FILE));

        RecordingHooks hooks;
        run_startup_check(directory_);
        // The whole list is compared, so an extra, missing or reordered status fails. Progress
        // counts from 1 and includes archives whose hash is already current.
        QCOMPARE(hooks.statuses(),
                 (Statuses{HASHING_MODS,
                           {u"🔄 Hashing Cache... (1/3)"_s, u"orange"_s},
                           {u"🔄 Hashing Cache... (2/3)"_s, u"orange"_s},
                           {u"🔄 Hashing Cache... (3/3)"_s, u"orange"_s},
                           READY}));
        QCOMPARE(read_file(QString::fromUtf8(HASH_CACHE_FILE)), cache);
    }

    // Another window (another holder of the folder's lock file) is working on the mods folder: a
    // refresh leaves folder and cache alone and says so; once the other is done, it refreshes.
    void a_folder_in_use_elsewhere_is_left_alone_data()
    {
        // Two ways into the refresh times two languages give four rows. The flag picks the full
        // start-up check or the hash run alone, and both must report the same line.
        QTest::addColumn<bool>("startup_check");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("in_use");
        const QString de = u"Der Mods-Ordner wird gerade von einem anderen Tillmesh-Fenster verwendet: "_s;
        const QString en = u"The mods folder is in use by another Tillmesh window: "_s;
        QTest::newRow("start-up check") << true << u"de"_s << de;
        QTest::newRow("start-up check, english") << true << u"en"_s << en;
        QTest::newRow("re-hash after saving") << false << u"de"_s << de;
        QTest::newRow("re-hash after saving, english") << false << u"en"_s << en;
    }

    void a_folder_in_use_elsewhere_is_left_alone()
    {
        QFETCH(bool, startup_check);
        QFETCH(QString, language);
        QFETCH(QString, in_use);
        QVERIFY(QDir().mkpath(mods_folder()));
        write_file(QDir(mods_folder()).filePath(u"FS25_A.zip"_s), "PK archive");
        // The settings are needed twice: the start-up check gets no settings argument and relies
        // on the file, while run_hash takes them as a parameter.
        const Json cfg{{"ls25_folder", game_folder().toStdString()}, {"language", language.toStdString()}};
        write_settings(cfg);
        const auto refresh = [&](RecordingLog& logbox) {
            // The log is a local object, so the shared pointer gets a deleter that does nothing;
            // the default one would delete stack memory. The empty first member means that no one
            // receives the directory list.
            if (startup_check)
                run_startup_check(directory_, {{}, std::shared_ptr<LogSink>(&logbox, [](LogSink*) {})});
            else
                run_hash(game_folder(), logbox, cfg);
        };
        // Plays the other window from within this process. The lock file lies inside the mods
        // folder itself, and a wait of 0 means one attempt without blocking.
        QLockFile other(QDir(mods_folder()).filePath(QString::fromLatin1(MODS_FOLDER_LOCK_FILE)));
        QVERIFY(other.tryLock(0));

        const QString line = in_use + QDir::toNativeSeparators(mods_folder());
        {
            // The block ends the first pair of recorders before the second is made, so nothing
            // from the blocked run can be mistaken for output of the later one.
            RecordingHooks hooks;
            RecordingLog logbox;
            refresh(logbox);
            QCOMPARE(logbox.lines(), QStringList{line});
            QVERIFY(!hooks.statuses().empty());
            // Only the last status is compared, so statuses that come before it may differ between
            // the two ways in.
            QCOMPARE(hooks.statuses().back(), std::make_pair(line, u"red"_s));
            QVERIFY(!QFile::exists(QString::fromUtf8(HASH_CACHE_FILE)));
        }

        // Unlocking also removes the lock file. The same refresh must now go through, which shows
        // that the earlier refusal came from the lock alone.
        other.unlock();
        RecordingHooks hooks;
        RecordingLog logbox;
        refresh(logbox);
        QVERIFY(!logbox.lines().contains(line));
        // The cache key is the archive name without its extension: FS25_A.zip is found as FS25_A.
        QVERIFY(load_hash_cache().contains("FS25_A"));
        QVERIFY(!QFile::exists(other.fileName())); // let go at the end of the refresh
    }

    // Borrows the language rows, because here too the expected texts are the same German ones for
    // both languages.
    void an_empty_mods_folder_is_ready_at_once_data() { without_a_mods_folder_data(); }

    void an_empty_mods_folder_is_ready_at_once()
    {
        QFETCH(QString, language);
        QVERIFY(QDir().mkpath(mods_folder()));
        write_settings(Json{{"ls25_folder", game_folder().toStdString()}, {"language", language.toStdString()}});
        RecordingHooks hooks;
        run_startup_check(directory_);
        // With no archives there is nothing to count, so READY follows directly on the first
        // status. No cache file may appear either.
        QCOMPARE(hooks.statuses(), (Statuses{HASHING_MODS, READY}));
        QVERIFY(!QFile::exists(QString::fromUtf8(HASH_CACHE_FILE)));
    }

    void a_failing_step_gives_the_hash_error_data()
    {
        QTest::addColumn<QString>("case_name");
        QTest::newRow("folder named like an archive") << u"folder archive"_s;
        QTest::newRow("mods is a file") << u"mods file"_s;
        QTest::newRow("unparsable cache") << u"bad cache"_s;
        QTest::newRow("settings broken since the window read them") << u"bad settings"_s;
        QTest::newRow("game folder not text") << u"folder number"_s;
    }

    void a_failing_step_gives_the_hash_error()
    {
        QFETCH(QString, case_name);
        // Starts from a valid game folder and settings file; each branch below then spoils one
        // thing, so the failure can be put down to that case.
        QVERIFY(QDir().mkpath(game_folder()));
        write_settings(Json{{"ls25_folder", game_folder().toStdString()}});
        if (case_name == u"folder archive"_s) {
            // mkpath creates the mods folder on the way and then a folder called x.zip, which
            // looks like an archive by name but cannot be read as a file.
            QVERIFY(QDir().mkpath(QDir(mods_folder()).filePath(u"x.zip"_s)));
        } else if (case_name == u"mods file"_s) {
            write_file(mods_folder(), "not a folder");
        } else if (case_name == u"bad cache"_s) {
            // The broken cache is placed beside a real archive, so the refresh has something to
            // hash and needs the cache.
            QVERIFY(QDir().mkpath(mods_folder()));
            write_file(QDir(mods_folder()).filePath(u"a.zip"_s), "a");
            write_file(QString::fromUtf8(HASH_CACHE_FILE), "{ broken");
        } else if (case_name == u"bad settings"_s) {
            write_settings_bytes("{ broken");
        } else if (case_name == u"folder number"_s) {
            // Replaces the valid settings with a number where a path is expected: the JSON parses,
            // but the value has the wrong type.
            write_settings(Json{{"ls25_folder", 25}});
        }
        RecordingHooks hooks;
        // The capture has to start before the check runs and is read by finish() afterwards, so it
        // holds only what was printed in between.
        StdoutCapture capture;
        auto logbox = std::make_shared<RecordingLog>();
        std::vector<Json> delivered;
        run_startup_check(directory_, {[&](std::shared_ptr<const Json> list) { delivered.push_back(*list); }, logbox});
        // The failure's text goes to standard output (besides the directory's own line) and,
        // for a program without a console, to the log box.
        QStringList lines = QString::fromUtf8(capture.finish()).split(u'\n', Qt::SkipEmptyParts);
        // The refused directory prints a line of its own in this setup. It is dropped so that
        // exactly one line, the hash failure, can be required.
        lines.removeIf([](const QString& line) { return line.startsWith(u"API Fehler:"_s); });
        QCOMPARE(lines.size(), 1);
        QVERIFY(!lines[0].trimmed().isEmpty());
        QCOMPARE(logbox->lines(), QStringList{u"Fehler beim Hash: "_s + lines[0]});
        // The directory reaches the server list page whatever failed.
        QCOMPARE(delivered.size(), std::size_t(1));
        // The refused directory is delivered as an empty array, once, rather than not at all.
        QVERIFY(delivered[0] == Json::array());
        const Statuses statuses = hooks.statuses();
        // How many progress statuses come before the failure depends on the case, so only the
        // first and the last are fixed.
        QVERIFY(statuses.size() >= 2);
        QCOMPARE(statuses.front(), HASHING_MODS);
        QCOMPARE(statuses.back(), HASH_FAILED);
        if (case_name == u"bad settings"_s)
            QVERIFY(hooks.servers().isEmpty()); // the server label keeps its start text
    }

    void names_the_server_from_an_https_directory_data()
    {
        QTest::addColumn<QString>("modlist_url");
        QTest::addColumn<QString>("saved"); // the name saved among the player's servers; empty: none
        QTest::addColumn<QString>("name");
        QTest::newRow("listed") << u"http://127.0.0.1:8080/mods.xml"_s << QString() << u"Hof Süd 🚜"_s;
        QTest::newRow("listed and saved: the directory's name")
            << u"http://127.0.0.1:8080/mods.xml"_s << u"Feed-Name"_s << u"Hof Süd 🚜"_s;
        // Port 9090 is listed twice in the directory below, as Erster and then as Zweiter; the
        // earlier entry gives the name.
        QTest::newRow("first match wins") << u"http://127.0.0.1:9090/mods.xml"_s << QString() << u"Erster"_s;
        QTest::newRow("not listed") << u"http://127.0.0.1:1/other.xml"_s << QString() << u"Manueller Server"_s;
        QTest::newRow("not listed but saved: the feed's name")
            << u"http://127.0.0.1:1/other.xml"_s << u"Hof vom Feed"_s << u"Hof vom Feed"_s;
    }

    void names_the_server_from_an_https_directory()
    {
        QFETCH(QString, modlist_url);
        QFETCH(QString, saved);
        QFETCH(QString, name);
        // The saved name must be in its file before the check starts. It counts only when the
        // directory has no entry for the URL: Feed-Name loses to the listed name, Hof vom Feed is
        // used for the unlisted one.
        if (!saved.isEmpty()) {
            Json servers = Json::object();
            add_saved_server(servers, modlist_url, saved);
            save_saved_servers(servers);
        }
        loopback::LoopbackServer server(loopback::LoopbackServer::Https);
        const Json directory = Json::array({
            {{"id", 1}, {"name", "Hof Nord"}, {"modlist_url", "http://127.0.0.1:7070/mods.xml"}},
            {{"id", 2}, {"name", "Hof Süd 🚜"}, {"modlist_url", "http://127.0.0.1:8080/mods.xml"}},
            {{"id", 3}, {"name", "Erster"}, {"modlist_url", "http://127.0.0.1:9090/mods.xml"}},
            {{"id", 4}, {"name", "Zweiter"}, {"modlist_url", "http://127.0.0.1:9090/mods.xml"}},
        });
        server.route("/api/tillmesh.php",
                     loopback::Response::text(200, QByteArray::fromStdString(directory.dump()), "application/json"));
        // The stored server name matches none of the expected names, so using it would fail every
        // row. With no game folder set, the check ends at the no-folder status, which the last
        // comparison confirms.
        write_settings(Json{{"modlist_url", modlist_url.toStdString()}, {"server_name", "stored name is not used"}});
        RecordingHooks hooks;
        run_startup_check(server.url(u"/api/tillmesh.php"_s));
        QCOMPARE(hooks.servers(), QStringList{name});
        QCOMPARE(server.hits("/api/tillmesh.php"), 1);
        QCOMPARE(hooks.statuses().back(), (std::pair{u"❌ Kein Ordner gesetzt"_s, u"red"_s}));
    }

    void the_window_shows_the_checks_outcome()
    {
        write_settings(Json{{"language", "en"}});
        // The window gets its settings as an argument while the check is given none, so the same
        // language is also written to the file above.
        MainWindow window(Json{{"language", "en"}}, WindowOptions{directory_, [] {}});
        QCOMPARE(window.server_label->text(), u"Manual Server"_s);
        // The window is never shown in this test, so isVisible would be false for every child.
        // isVisibleTo asks whether the label would show if its page did.
        QVERIFY(window.serverlist_page->findChild<QLabel*>(u"loading_label"_s)->isVisibleTo(window.serverlist_page));
        init_start(directory_, {window.directory_receiver(), window.shared_logbox_sink()}); // on its own worker
        // The check runs on a worker, so the comparison has to keep the event loop turning until
        // the update reaches the label.
        QTRY_COMPARE_WITH_TIMEOUT(window.status_label->text(), u"❌ No folder set"_s, EVENT_TIMEOUT_MS);
        QCOMPARE(window.status_label->palette().color(QPalette::WindowText), QColor(u"red"_s));
        // The start text was the English Manual Server. The change to the fixed German name proves
        // that the check's result arrived, although the window is in English.
        QTRY_COMPARE_WITH_TIMEOUT(window.server_label->text(), u"Manueller Server"_s, EVENT_TIMEOUT_MS);
        // The check's directory (none here) went to the server list page.
        QVERIFY(window.serverlist_page->has_serverlist());
        QVERIFY(window.serverlist_page->findChild<QLabel*>(u"api_error_label"_s)->isVisibleTo(window.serverlist_page));
    }

    void the_window_shows_at_once_while_the_directory_stalls()
    {
        // The directory service takes the request and answers only when the test lets it.
        loopback::LoopbackServer server(loopback::LoopbackServer::Https);
        // Two signals in opposite directions: the server's handler releases arrived once the
        // request is there, then blocks on answer until the test lets it reply.
        QSemaphore arrived;
        QSemaphore answer;
        const Json directory = Json::array({
            {{"id", 1}, {"name", "Hof Nord"}, {"map", "Elmcreek"}, {"modlist_url", "http://127.0.0.1:7070/mods.xml"}},
            {{"id", 2}, {"name", "Hof Süd 🚜"}, {"modlist_url", "http://127.0.0.1:8080/mods.xml"}},
        });
        server.route("/api/tillmesh.php", [&](const loopback::Request&) {
            arrived.release();
            answer.acquire();
            return loopback::Response::text(200, QByteArray::fromStdString(directory.dump()), "application/json");
        });
        // Covers each way out of the test, a failed check included. Without a permit the handler
        // would stay blocked in acquire.
        const struct Release {
            QSemaphore& answer;
            ~Release() { answer.release(100); } // never leave the server thread waiting
        } release{answer};
        // The URL belongs to the second entry, so the sidebar must end up with Hof Süd 🚜. No game
        // folder is set, which fixes the final status as well.
        write_settings(Json{{"modlist_url", "http://127.0.0.1:8080/mods.xml"}});

        // The callbacks only record what they see, and the checks follow after start has returned.
        // A failing QVERIFY inside a lambda would leave just the lambda, not the test.
        MainWindow* shown = nullptr;
        bool held_while_shown = false;
        bool loading_while_held = false;
        QStringList names_after;
        // Queued before start is called, because start does not return until its event loop ends.
        // The callback fires once that loop is running.
        QTimer::singleShot(0, [&] {
            // The event loop runs: the window is up while the check's fetch is still held.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                // start makes the window itself and does not hand it out, so it has to be found
                // among the visible top-level widgets.
                if (auto* window = qobject_cast<MainWindow*>(widget); window != nullptr && window->isVisible())
                    shown = window;
            }
            if (shown == nullptr) {
                // Ends the loop with a code other than 0 when no window is up; otherwise there
                // would be nothing to close and the loop would go on.
                QCoreApplication::exit(3);
                return;
            }
            // Blocks the window's thread until the request has arrived or the time is up. This can
            // succeed only because the fetch runs on another thread.
            held_while_shown = arrived.tryAcquire(1, EVENT_TIMEOUT_MS);
            loading_while_held =
                shown->serverlist_page->findChild<QLabel*>(u"loading_label"_s)->isVisibleTo(shown->serverlist_page);
            // Typed before the answer is let go, so the filter exists before the list does. HOF S
            // fits Hof Süd but not Hof Nord, and only if case is ignored.
            QTest::keyClicks(shown->serverlist_page->search_field(), u"HOF S"_s);
            answer.release();
            auto* poll = new QTimer(shown);
            // The timer pointer is captured by value, since that local is gone when the outer
            // callback returns. The references are to the test's own locals, which live until
            // start is done.
            QObject::connect(poll, &QTimer::timeout, shown, [&, poll] {
                // List, server name and status may arrive in separate events, so the poll waits
                // until all three are there before it reads the names.
                if (!shown->serverlist_page->has_serverlist() || shown->server_label->text() != u"Hof Süd 🚜"_s
                    || shown->status_label->text() != u"❌ Kein Ordner gesetzt"_s)
                    return;
                poll->stop();
                names_after = shown->serverlist_page->matching_names();
                // Closing the last window ends the event loop, which lets the call to start
                // return. The names are read first, while the page is still in use.
                shown->close();
            });
            poll->start(10);
        });
        QCOMPARE(start(server.url(u"/api/tillmesh.php"_s)), 0);
        QVERIFY(shown != nullptr);
        QVERIFY(held_while_shown);
        QVERIFY(loading_while_held);
        // The search typed while loading applies; the sidebar names the server from the same fetch.
        QCOMPARE(names_after, QStringList{u"Hof Süd 🚜"_s});
        QCOMPARE(server.hits("/api/tillmesh.php"), 1); // one fetch per start
        // Closing only hid the window; the object outlives start and is deleted here, along with
        // the poll timer that is its child.
        delete shown;
    }
};

TILLMESH_TEST_MAIN(StartupCheckTest)
#include "test_startup_check.moc"
