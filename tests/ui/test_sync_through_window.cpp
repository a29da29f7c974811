// A sync run started and stopped through the main window's buttons (offscreen): the log box,
// the bars, the download label, the backup question and the Start button while a run is active.

#include "../sync/sync_fixture.h"

#include "core/worker.h"
#include "inventory/hash_cache.h"
#include "loopback_server.h"
#include "mod_server.h"
#include "support/event_wait.h"
#include "support/test_main.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/qt_seam.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <future>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;
using tillmesh::mod_server::ModServer;

namespace tillmesh::test {

namespace {

// The log box's lines (the box ends every line with a line break).
QStringList logbox_lines(const MainWindow& window)
{
    // Splitting "a\nb\n" gives "a", "b" and an empty piece, and splitting an empty text gives one
    // empty piece. Dropping a single empty piece at the end handles both cases, and blank lines
    // elsewhere still show up in a comparison.
    QStringList lines = window.logbox->toPlainText().split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Deletes the window once no worker runs any more: a sync run that has handed its end to the
// window is still unwinding, with the window's sinks in its hands, until its task returns.
struct JoinWorkersFirst {
    void operator()(MainWindow* window) const
    {
        wait_for_workers();
        delete window;
    }
};
using Window = std::unique_ptr<MainWindow, JoinWorkersFirst>;

} // namespace

// The tests declare folders, server and boxes before the window. Locals are destroyed in reverse
// order, so the window goes first and its deleter waits for the workers while everything they may
// still use exists.
class TestSyncThroughWindow : public QObject {
    Q_OBJECT

private:
    // One directory server is shared by all tests; each window gets its URL through the options.
    std::unique_ptr<loopback::LoopbackServer> directory_;

    // Needs directory_, which initTestCase sets. The window is already shown on return, so mouse
    // clicks can be sent to its buttons.
    Window make_window(const SyncFolders& f, const QString& modlist_url)
    {
        Json cfg = Json::object();
        cfg["ls25_folder"] = f.game.toStdString();
        cfg["modlist_url"] = modlist_url.toStdString();
        Window window(new MainWindow(cfg, WindowOptions{directory_->url(u"/api/tillmesh.php"_s), [] {}}));
        window->show();
        return window;
    }

private Q_SLOTS:
    // Qt Test calls this once, before the first test function.
    void initTestCase()
    {
        directory_ = std::make_unique<loopback::LoopbackServer>();
        directory_->route("/api/tillmesh.php", loopback::Response::text(200, "[]", "application/json"));
    }

    // Covers three cases in one run: wanted.zip is only on the server, kept.zip is the same on
    // both sides, and old.zip is only local. One download, one backup and no line for kept.zip are
    // expected.
    void start_runs_a_sync_into_the_log_box_and_the_bars()
    {
        SyncFolders f;
        write_file(f.served(u"wanted.zip"_s), archive_bytes("wanted", 3 * 1024 * 1024 + 5));
        write_file(f.served(u"kept.zip"_s), archive_bytes("kept"));
        write_file(f.mod(u"kept.zip"_s), archive_bytes("kept"));
        write_file(f.mod(u"old.zip"_s), archive_bytes("old"));
        // Comes after both local archives are written, so the cache is brought up to date with
        // them before the run starts.
        update_hash_cache(f.mods);
        ModServer server(f.server);
        QStringList questions;
        // Returning true answers Yes. Only question boxes are recorded, so the later comparison
        // also proves that the question came exactly once.
        RecordingBoxes boxes([&questions](const ShownBox& box) {
            if (box.kind == BoxKind::question)
                questions.append(box.title + u" | "_s + box.text);
            return true;
        });
        const auto window = make_window(f, server.modlist_url());

        QTest::mouseClick(window->start_button, Qt::LeftButton);
        // An enabled Start button marks the end of the run. The click disables it before
        // returning, so this wait cannot succeed before the run has begun. The event loop runs
        // meanwhile, which the queued window changes and the question need.
        QTRY_VERIFY_WITH_TIMEOUT(window->start_button->isEnabled(), EVENT_TIMEOUT_MS);

        // The whole list is compared, so an extra, missing or reordered line fails. The backup
        // comes before the download, and the 3 * 1024 * 1024 + 5 given for wanted.zip appears as
        // 3.0.
        QCOMPARE(masked_times(logbox_lines(*window)),
                 (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"1 nicht verwendete Mods gefunden"_s,
                              u"old.zip: → Backup"_s, u"wanted: Download..."_s, summary_line(1, u"3.0"_s, 0, 1, 1, 0),
                              u"FERTIG"_s}));
        QCOMPARE(questions, QStringList{u"Cleanup | 1 Mods sind nicht auf dem Server.\nIn Backup verschieben?"_s});
        QCOMPARE(window->total_bar->value(), BAR_STEPS);
        QCOMPARE(window->mod_bar->value(), BAR_STEPS);
        QCOMPARE(window->download_status_label->text(), u"✅ Alle Downloads abgeschlossen"_s);
        QCOMPARE(read_file(f.mod(u"wanted.zip"_s)), archive_bytes("wanted", 3 * 1024 * 1024 + 5));
        QVERIFY(QFileInfo::exists(f.mods + u"/_backup/old.zip"_s));
    }

    void start_is_not_reentered_and_stop_is_logged()
    {
        SyncFolders f;
        write_file(f.served(u"wanted.zip"_s), archive_bytes("wanted"));
        write_file(f.mod(u"old.zip"_s), archive_bytes("old"));
        update_hash_cache(f.mods);
        ModServer server(f.server);
        // Filled in after the window is made but before the first click. The boxes must exist
        // earlier than the window so that they outlive it.
        MainWindow* shown = nullptr;
        // Starts as true so that the check below fails if the question is never asked.
        bool start_enabled_while_asked = true;
        // While the run waits for the backup answer, the user presses Start again, then Stop.
        RecordingBoxes boxes([&](const ShownBox&) {
            start_enabled_while_asked = shown->start_button->isEnabled();
            // A disabled button ignores both a mouse event and a direct click() call, so the two
            // ways of starting again are tried one after the other.
            QTest::mouseClick(shown->start_button, Qt::LeftButton);
            shown->start_button->click();
            QTest::mouseClick(shown->stop_button, Qt::LeftButton);
            return false;
        });
        const auto window = make_window(f, server.modlist_url());
        shown = window.get();

        QTest::mouseClick(window->start_button, Qt::LeftButton);
        // Checked without running the event loop: the button must be disabled by the click itself,
        // or a quick second click could start another run.
        QVERIFY(!window->start_button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(window->start_button->isEnabled(), EVENT_TIMEOUT_MS);

        QVERIFY(!start_enabled_while_asked);
        // A second run would add another "Server laden..." line. The stopped run ends with "Stop"
        // and a summary of zeros instead of "FERTIG".
        QCOMPARE(masked_times(logbox_lines(*window)),
                 (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s, u"1 nicht verwendete Mods gefunden"_s,
                              u"Stop angefordert"_s, u"Stop"_s, summary_line(0, u"0.0"_s, 0, 0, 0, 0)}));
        // Stopped before any byte came: the label says so instead of keeping the last run's text.
        QCOMPARE(window->download_status_label->text(), u"⛔ Gestoppt bei 0.0/0.0 MB"_s);
        // Only the mod list was fetched, so the stop took effect before the archive was requested.
        QCOMPARE(server.requests(), QStringList{u"/mods.xml"_s});
        QCOMPARE(window->total_bar->value(), 0);
        // The answer No together with the stop leaves the mods folder as it was: nothing moved,
        // nothing added.
        QVERIFY(QFileInfo::exists(f.mod(u"old.zip"_s)));
        QVERIFY(!QFileInfo::exists(f.mod(u"wanted.zip"_s)));
    }

    void a_run_waiting_for_a_refresh_says_so_once()
    {
        SyncFolders f;
        write_file(f.served(u"wanted.zip"_s), archive_bytes("wanted"));
        ModServer server(f.server);
        RecordingBoxes boxes(true);
        const auto window = make_window(f, server.modlist_url());

        // A refresh (as the start-up check's) holds the hash cache until the test lets it go.
        std::promise<void> held;
        // Two promises order the threads: held reports that the lock is taken, let_go tells the
        // thread to give it up.
        std::promise<void> let_go;
        std::thread refresh([&] {
            const HashCacheLock lock(hash_cache_mutex());
            held.set_value();
            let_go.get_future().wait();
        });
        // Without this wait the run could take the mutex first, and the waiting line would not
        // appear.
        held.get_future().wait();
        // A failed check returns from the test early, and destroying a thread that was not joined
        // ends the program. This guard is declared after the window, so it is destroyed first and
        // frees the lock before the window's deleter waits for a run that may be blocked on it.
        struct Join {
            std::promise<void>& let_go;
            std::thread& refresh;
            bool released = false;
            ~Join()
            {
                if (!released)
                    let_go.set_value();
                refresh.join();
            }
        } join{let_go, refresh};

        QTest::mouseClick(window->start_button, Qt::LeftButton);
        const QString waiting = u"Warte auf die laufende Hash-Berechnung..."_s;
        QTRY_VERIFY_WITH_TIMEOUT(logbox_lines(*window).contains(waiting), EVENT_TIMEOUT_MS);
        QCOMPARE(logbox_lines(*window), (QStringList{u"Server laden..."_s, waiting}));
        QVERIFY(!window->start_button->isEnabled());

        // Set before the promise is fulfilled, because a second set_value would throw, and
        // throwing from the destructor would end the program.
        join.released = true;
        let_go.set_value();
        QTRY_VERIFY_WITH_TIMEOUT(window->start_button->isEnabled(), EVENT_TIMEOUT_MS);
        const QStringList lines = logbox_lines(*window);
        QCOMPARE(lines.count(waiting), 1);
        // Index 2 is the line right after "Server laden..." and the waiting line, so the run goes
        // on where it had stopped.
        QCOMPARE(lines.mid(2, 1), QStringList{u"Lade Hash Cache..."_s});
        QCOMPARE(lines.last(), u"FERTIG"_s);
        QCOMPARE(read_file(f.mod(u"wanted.zip"_s)), archive_bytes("wanted"));
    }

    void stop_without_a_run_is_logged_and_does_not_hold_the_next_run()
    {
        SyncFolders f;
        write_file(f.served(u"wanted.zip"_s), archive_bytes("wanted"));
        ModServer server(f.server);
        RecordingBoxes boxes(true);
        const auto window = make_window(f, server.modlist_url());

        QTest::mouseClick(window->stop_button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(logbox_lines(*window), QStringList{u"Stop angefordert"_s}, EVENT_TIMEOUT_MS);
        QTest::mouseClick(window->start_button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window->start_button->isEnabled(), EVENT_TIMEOUT_MS);
        // A stop request kept from the idle press would end this run with "Stop" rather than
        // "FERTIG".
        QCOMPARE(logbox_lines(*window).last(), u"FERTIG"_s);
        QCOMPARE(read_file(f.mod(u"wanted.zip"_s)), archive_bytes("wanted"));
    }
};

} // namespace tillmesh::test

TILLMESH_TEST_MAIN(tillmesh::test::TestSyncThroughWindow)
#include "test_sync_through_window.moc"
