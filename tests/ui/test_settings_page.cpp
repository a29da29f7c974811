/*
 * Exercises the settings page from its fields to what a save leaves behind: the settings file, log
 * lines, message boxes, statuses and the sidebar label. A save has two halves: the file, the log
 * line and a restart notice come at once, while a worker looks up the server's name in the
 * directory service and then re-hashes the mods. Tests therefore wait for the workers before they
 * read final labels or statuses, and those about slow lookups hold the service's answer back with
 * semaphores. The directory is a local HTTPS server shared between tests, while settings and hash
 * cache live in a temporary working folder that is entered before the settings are loaded.
 */
#include "test_settings_page.h"
#include "core/error.h"
#include "core/json_file.h"
#include "core/settings.h"
#include "core/worker.h"
#include "inventory/hash_cache.h"
#include "loopback_server.h"
#include "server/directory.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/recording.h"
#include "support/test_main.h"
#include "support/working_folder.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/page_context.h"
#include "ui/server_card.h"
#include "ui/serverlist_page.h"
#include "ui/settings_page.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <vector>

using namespace Qt::StringLiterals;
using tillmesh::Json;
using tillmesh::test::EVENT_TIMEOUT_MS;

namespace {

// Tests spell this path out again when they build a URL, so a change here has to be made there
// too, or their lookups miss the route.
constexpr const char* DIRECTORY_PATH = "/api/tillmesh.php";

Json parse(const char* text)
{
    return Json::parse(text);
}

// A JSON value as the test compares it: a string as its text, anything else as its JSON text.
QString text_of(const Json& value)
{
    // The dump of a string would carry its quotes, so strings are unwrapped: "de" compares as de.
    // The price is that the number 3 and the string "3" look alike here; where the type matters,
    // tests compare the dump itself.
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// The keys come in the object's own iteration order and are not sorted, because the tests check
// where a save puts a key as well as whether it is there.
QStringList keys_of(const Json& object)
{
    QStringList keys;
    for (const auto& item : object.items())
        keys.append(QString::fromStdString(item.key()));
    return keys;
}

// A settings page in its frame, with recorders for everything it reaches. The settings file (when
// given) is written before the page is built, and the settings are loaded from it like at start.
struct Fixture {
    // The callbacks capture `this` and count or record into members, so a fixture has to stay
    // where it was built. `cfg` is loaded in the initialiser list, at a point where the members
    // declared before it already exist.
    Fixture(const QString& directory_url, const char* settings_file = nullptr)
        : cfg(loaded_settings(settings_file)), ctx{cfg,
                                                   logbox,
                                                   [this] { ++sync_shown; },
                                                   [this](const QString& text) { server_labels.set_text(text); },
                                                   [this] { ++restarts; },
                                                   {}}
    {
        frame.resize(1060, 640);
        page = tillmesh::build_settings_page(&frame, ctx);
        // Set after the page is built but before a test can save, so that lookups go to the test's
        // own service.
        page->directory_url = directory_url;
    }
    // A save's worker (name lookup, re-hash) logs into `logbox` and posts statuses: it ends
    // before they go.
    ~Fixture() { tillmesh::wait_for_workers(); }

    // Saves, then waits until the save's worker (its lookup and re-hash) has finished.
    void save()
    {
        // Calls the page directly, without the button. After the wait, labels, statuses and log
        // lines from the worker can be compared without a race. A test that holds the directory's
        // answer must not use this: the wait would not end while the worker is held.
        page->save();
        tillmesh::wait_for_workers();
    }
    // Like save(), but through a real mouse click, which also covers the button's connection to
    // the page.
    void click_save()
    {
        QTest::mouseClick(save_button(), Qt::LeftButton);
        tillmesh::wait_for_workers();
    }
    QStringList labels() const { return server_labels.texts(); }

    // Writes the settings file into the working folder (when given) and loads it like the start does.
    static Json loaded_settings(const char* settings_file)
    {
        // With a null pointer nothing is written and load_config() runs in a folder without a
        // settings file, as on a first start. The function is static because it runs while the
        // fixture is still being constructed.
        if (settings_file != nullptr)
            tillmesh::save_config(parse(settings_file));
        return tillmesh::load_config();
    }

    // at() throws for an unknown key, so a mistyped key fails the test instead of quietly adding a
    // field.
    void type(const char* key, const QString& text) { page->entries.at(key)->setText(text); }
    QPushButton* save_button() const { return page->findChild<QPushButton*>(u"save_button"_s); }
    // Reads the file again on each call, so it shows what reached the disk and not what `cfg`
    // holds in memory.
    Json written() const { return tillmesh::load_json(QString::fromUtf8(tillmesh::CONFIG_FILE)); }
    // A restart after a language change is on its way (its timer has not fired yet).
    bool restart_pending() const { return page->findChild<QTimer*>(u"restart_timer"_s) != nullptr; }
    // Joins text and colour into one string, such as "❌ Mods folder missing | red", so that a
    // single comparison covers both.
    QStringList status_texts() const
    {
        QStringList texts;
        for (const auto& [text, colour] : hooks.statuses())
            texts.append(text + u" | "_s + colour);
        return texts;
    }

    // The order of these members matters. They are built from top to bottom: the folder exists, it
    // is entered, and then `cfg` loads from it. They are destroyed in reverse, so `work` is gone
    // before the directory is removed.
    QTemporaryDir dir;
    tillmesh::test::WorkingFolder work{dir.path()}; // entered before the settings are loaded
    tillmesh::Settings cfg;
    tillmesh::test::RecordingLog logbox;
    tillmesh::test::RecordingHooks hooks;
    int sync_shown = 0;
    // Raised by the restart callback when the restart timer fires, not by the save itself.
    int restarts = 0;
    tillmesh::test::RecordingLabel server_labels; // the sidebar label, set from the save's worker
    tillmesh::PageContext ctx;
    tillmesh::test::RecordingBoxes boxes;
    QWidget frame;
    // Built inside `frame` and not deleted by the fixture itself.
    tillmesh::SettingsPage* page = nullptr;
};

} // namespace

// Qt Test runs this once before the first test function, so the routes set here are the common
// ground of the tests that use `directory_`. Tests that need a slow answer start servers of their
// own.
void TestSettingsPage::initTestCase()
{
    // The service speaks HTTPS, so its test CA has to be trusted before the first lookup connects.
    tillmesh::loopback::trust_test_ca();
    directory_ = std::make_unique<tillmesh::loopback::LoopbackServer>(tillmesh::loopback::LoopbackServer::Https);
    directory_->route(DIRECTORY_PATH,
                      tillmesh::loopback::Response::text(200, R"([
        {"id": 1, "name": "Farmhof Nord", "modlist_url": "http://127.0.0.1:9/farmhof.xml"},
        {"id": 2, "name": "Mühlental", "modlist_url": "http://127.0.0.1:9/muehle.xml"}
    ])",
                                                         "application/json"));
    // This entry has an address but no name. An address that matches it leads the lookup to an
    // entry it can't take a name from, which is a different case from finding no match.
    directory_->route("/broken.php",
                      tillmesh::loopback::Response::text(200, R"([
        {"id": 1, "modlist_url": "http://127.0.0.1:9/nameless.xml"}
    ])",
                                                         "application/json"));
}

void TestSettingsPage::form_shows_labels_and_loaded_values()
{
    // The language "en" selects the English texts expected below, while "ls25_folder" and
    // "Modliste (XML URL)" read the same regardless.
    Fixture f(directory_->url(u"/api/tillmesh.php"_s),
              R"({"ls25_folder": "C:/Users/x/Documents/My Games/FarmingSimulator2025", "language": "en", "extra": 3})");
    const auto labels = f.page->findChildren<QLabel*>();
    QStringList texts;
    for (const QLabel* label : labels)
        texts.append(label->text());
    // The list is compared as a whole, so an added, missing or reordered label fails here.
    QCOMPARE(texts,
             (QStringList{u"Settings"_s, u"ls25_folder"_s, u"🎮 Game executable"_s, u"🌐 Modliste (XML URL)"_s,
                          u"🌍 Language (de/en)"_s, u"Simultaneous downloads"_s, u"Max. download MB/s"_s}));
    QCOMPARE(labels[0]->font().pixelSize(), 24);
    QVERIFY(labels[0]->font().bold());

    QCOMPARE(f.page->entries.at("ls25_folder")->text(), u"C:/Users/x/Documents/My Games/FarmingSimulator2025"_s);
    // A key that is missing from the file leaves its field empty, unlike the two download fields
    // below, which fall back to a visible value.
    QCOMPARE(f.page->entries.at("game_exe")->text(), QString());
    QCOMPARE(f.page->entries.at("modlist_url")->text(), QString());
    QCOMPARE(f.page->entries.at("language")->text(), u"en"_s);
    // Absent download settings show what a run uses then.
    QCOMPARE(f.page->entries.at("parallel_downloads")->text(), u"3"_s);
    QCOMPARE(f.page->entries.at("download_limit_mbs")->text(), u"0"_s);
    QCOMPARE(f.page->entries.at("game_exe")->width(), 600);

    QStringList buttons;
    for (const QPushButton* button : f.page->findChildren<QPushButton*>())
        buttons.append(button->text());
    // The save button bears the same word that a save writes to the log. The order of the buttons
    // matters elsewhere too: the picker test reaches the first two by index.
    QCOMPARE(buttons, (QStringList{u"Select folder"_s, u"Select EXE"_s, u"Saved"_s}));
    QCOMPARE(f.save_button()->size(), QSize(200, 40));
}

// Opens the real file dialogs, cancels them from a timer, and checks both how they were set up and
// that the fields keep their old paths.
void TestSettingsPage::real_pickers_have_their_title_and_type_and_cancel_changes_nothing()
{
    Fixture f(directory_->url(u"/api/tillmesh.php"_s), R"({"ls25_folder": "D:/LS25", "game_exe": "D:/LS25/game.exe"})");
    f.frame.show();
    QString title;
    QStringList filters;
    // Starts as a mode that neither picker is expected to use, so the checks below can't pass
    // unless the timer really looked at a dialog.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    // The picker is modal: a timer looks at it once it is open and cancels it.
    auto cancel_when_open = [&] {
        // The timer has to be armed before the click, because the click does not return until the
        // dialog closes. The dialog's own event loop then runs this lambda, which copies what the
        // test needs and rejects the dialog. Capturing locals by reference works because the test
        // function is still blocked in the click.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            mode = dialog->fileMode();
            dialog->reject();
        });
    };

    cancel_when_open();
    // Index 1 is the button for the EXE and index 0 the one for the folder.
    QTest::mouseClick(f.page->findChildren<QPushButton*>()[1], Qt::LeftButton);
    // The settings have no language key, so the title is the German one.
    QCOMPARE(title, u"EXE auswählen"_s);
    QCOMPARE(filters, QStringList{u"Farming Simulator 25 (*.exe)"_s});
    QCOMPARE(mode, QFileDialog::ExistingFile);
    QCOMPARE(f.page->entries.at("game_exe")->text(), u"D:/LS25/game.exe"_s);

    cancel_when_open();
    QTest::mouseClick(f.page->findChildren<QPushButton*>()[0], Qt::LeftButton);
    QCOMPARE(mode, QFileDialog::Directory);
    QCOMPARE(f.page->entries.at("ls25_folder")->text(), u"D:/LS25"_s);
    QVERIFY(f.boxes.shown().empty());
}

// Replaces both pickers with functions that return a path at once, so no dialog opens, and checks
// that the result lands in the field but not in the file.
void TestSettingsPage::picked_paths_replace_the_fields()
{
    Fixture f(directory_->url(u"/api/tillmesh.php"_s), R"({"ls25_folder": "old", "game_exe": "old.exe"})");
    QString asked_title;
    f.page->pick_folder = [](QWidget*) { return u"/home/spieler/LS25"_s; };
    f.page->pick_game = [&](QWidget*, const QString& title) {
        asked_title = title;
        return u"/home/spieler/LS25/FarmingSimulator2025.exe"_s;
    };
    f.page->select_folder();
    f.page->select_game();
    QCOMPARE(f.page->entries.at("ls25_folder")->text(), u"/home/spieler/LS25"_s);
    QCOMPARE(f.page->entries.at("game_exe")->text(), u"/home/spieler/LS25/FarmingSimulator2025.exe"_s);
    QCOMPARE(asked_title, u"EXE auswählen"_s);
    QCOMPARE(text_of(f.written()["ls25_folder"]), u"old"_s); // picking saves nothing
}

// Starts without a settings file. The blank after "game.exe" and the one before "http" are
// deliberate: typed text has to reach the file untrimmed.
void TestSettingsPage::first_save_writes_the_keys_as_typed()
{
    Fixture f(directory_->url(u"/api/tillmesh.php"_s));
    f.type("game_exe", u"C:\\Spiele\\LS25\\game.exe "_s);
    f.type("modlist_url", u" http://127.0.0.1:9/farmhof.xml"_s);
    f.type("language", u"de"_s);
    f.click_save();

    QVERIFY(f.boxes.shown().size() == 1); // a first save without a language key counts as a change
    const Json written = f.written();
    // With no earlier file to keep in order, the keys follow the order of the form's fields.
    QCOMPARE(keys_of(written),
             (QStringList{u"ls25_folder"_s, u"game_exe"_s, u"modlist_url"_s, u"language"_s, u"parallel_downloads"_s,
                          u"download_limit_mbs"_s}));
    // Comparing the dumps checks types as well as values: the download settings are written as the
    // strings "3" and "0", taken from what their fields show even though nobody typed them.
    QCOMPARE(QString::fromStdString(written.dump()),
             QString::fromStdString(parse(R"({"ls25_folder": "", "game_exe": "C:\\Spiele\\LS25\\game.exe ",
                 "modlist_url": " http://127.0.0.1:9/farmhof.xml", "language": "de",
                 "parallel_downloads": "3", "download_limit_mbs": "0"})")
                                        .dump()));
    QCOMPARE(f.logbox.lines(), QStringList{u"Speichern"_s});
    QCOMPARE(f.labels(), QStringList{u"Manueller Server"_s}); // the leading blank counts
}

// Keys already in the file stay where they are, including ones the form doesn't know. Form keys
// that were missing are appended in form order: here ls25_folder, game_exe, parallel_downloads and
// download_limit_mbs follow after language.
void TestSettingsPage::save_keeps_other_keys_in_their_places()
{
    Fixture f(
        directory_->url(u"/api/tillmesh.php"_s),
        R"({"server_name": "Mühlental", "modlist_url": "http://127.0.0.1:9/muehle.xml", "zzz": [1, {"a": null}], "language": "de"})");
    f.type("modlist_url", u"http://127.0.0.1:9/farmhof.xml"_s);
    f.save();
    const Json written = f.written();
    QCOMPARE(keys_of(written),
             (QStringList{u"server_name"_s, u"modlist_url"_s, u"zzz"_s, u"language"_s, u"ls25_folder"_s, u"game_exe"_s,
                          u"parallel_downloads"_s, u"download_limit_mbs"_s}));
    QCOMPARE(QString::fromStdString(written["zzz"].dump()), u"[1,{\"a\":null}]"_s);
    // The stored name is not touched by a save: the file still says "Mühlental" although the
    // lookup for the new address shows "Farmhof Nord" in the sidebar.
    QCOMPARE(text_of(written["server_name"]), u"Mühlental"_s);
    QCOMPARE(text_of(written["modlist_url"]), u"http://127.0.0.1:9/farmhof.xml"_s);
    QCOMPARE(f.labels(), QStringList{u"Farmhof Nord"_s});
    QVERIFY(f.boxes.shown().empty());
}

// Supplies the rows for save_names_the_server(), which Qt Test runs once per row.
void TestSettingsPage::save_names_the_server_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("modlist_url");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("directory server") << u"de"_s << u"http://127.0.0.1:9/muehle.xml"_s << u"/api/tillmesh.php"_s
                                      << u"Mühlental"_s;
    // Addresses are compared as exact text, so "muehle.xml/" does not match the directory's
    // "muehle.xml".
    QTest::newRow("trailing slash counts")
        << u"de"_s << u"http://127.0.0.1:9/muehle.xml/"_s << u"/api/tillmesh.php"_s << u"Manueller Server"_s;
    // The fallback name is the same German text in English too.
    QTest::newRow("other address, English")
        << u"en"_s << u"http://127.0.0.1:9/own.xml"_s << u"/api/tillmesh.php"_s << u"Manueller Server"_s;
    // No route answers this path. A directory that can't be read ends in the fallback name, with
    // no status and no error.
    QTest::newRow("no directory") << u"de"_s << u"http://127.0.0.1:9/muehle.xml"_s << u"/missing.php"_s
                                  << u"Manueller Server"_s;
}

void TestSettingsPage::save_names_the_server()
{
    QFETCH(QString, language);
    QFETCH(QString, modlist_url);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The file already holds the language the form will save, so no language change gets mixed
    // into these rows.
    Fixture f(directory_->url(path), language == u"en"_s ? R"({"language": "en"})" : R"({"language": "de"})");
    f.type("modlist_url", modlist_url);
    f.save();
    QCOMPARE(f.labels(), QStringList{expected});
    QVERIFY(f.hooks.statuses().empty()); // the status is left alone when the name is found
}

// The address matches an entry that has no name. Instead of falling back to "Manueller Server",
// the lookup leaves the label alone, logs the error and sets a status, while the settings stay
// saved.
void TestSettingsPage::directory_entry_without_name_takes_the_error_path()
{
    Fixture f(directory_->url(u"/broken.php"_s), R"({"language": "en"})");
    f.type("modlist_url", u"http://127.0.0.1:9/nameless.xml"_s);
    f.save();
    QVERIFY(f.labels().isEmpty());
    const QStringList lines = f.logbox.lines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], u"Saved"_s);
    // The prefix is 20 characters long, so a size above 21 asks for some reason text after it
    // without fixing the wording.
    QVERIFY2(lines[1].startsWith(u"Server reload error "_s) && lines[1].size() > 21, qPrintable(lines[1]));
    QCOMPARE(f.status_texts(), QStringList{u"Configuration saved | lightgreen"_s});
    QCOMPARE(text_of(f.written()["modlist_url"]), u"http://127.0.0.1:9/nameless.xml"_s);
}

void TestSettingsPage::save_starts_the_rehash()
{
    Fixture f(directory_->url(u"/api/tillmesh.php"_s), R"({"language": "de"})");
    const QString game = f.dir.filePath(u"game"_s);
    // The content need not be a real archive for this test. The cache key is the file name without
    // its ending, FS25_Hof.
    tillmesh::test::write_file(game + u"/mods/FS25_Hof.zip"_s, "PK archive bytes");
    f.type("ls25_folder", game);
    // The counter is not reset between tests, so the tests compare it with its value before the
    // save.
    const std::size_t workers_before = tillmesh::started_workers();
    f.save();
    QCOMPARE(tillmesh::started_workers(), workers_before + 1); // lookup and re-hash on one worker

    // Checked first because first() and last() below must not be called on an empty list.
    QVERIFY(!f.status_texts().isEmpty());
    QCOMPARE(f.status_texts().last(), u"✅ Hashing fertig | lightgreen"_s);
    QCOMPARE(f.status_texts().first(), u"🔄 Hashing startet... | orange"_s);
    QVERIFY2(f.status_texts().size() >= 3, qPrintable(f.status_texts().join(u'\n'))); // with cache progress
    QVERIFY(f.logbox.lines().contains(u"FS25_Hof: neu gehasht"_s));
    const Json cache = tillmesh::load_json(QString::fromUtf8(tillmesh::HASH_CACHE_FILE));
    QVERIFY(cache.contains("FS25_Hof"));
}

// Shows which parts of a save don't depend on the directory: file and log line are there while the
// request is still held, and label and statuses follow after the answer.
void TestSettingsPage::save_with_a_stalled_directory_returns_at_once()
{
    // The directory service takes the request and answers only when the test lets it.
    tillmesh::loopback::LoopbackServer stalled(tillmesh::loopback::LoopbackServer::Https);
    // `arrived` tells the test that a request has reached the service, and `answer` holds the
    // permits that let the handler reply. The handler uses both by reference, so they are declared
    // ahead of the fixture whose worker makes the request.
    QSemaphore arrived;
    QSemaphore answer;
    stalled.route(DIRECTORY_PATH, [&](const tillmesh::loopback::Request&) {
        arrived.release();
        answer.acquire();
        return tillmesh::loopback::Response::text(
            200, R"([{"name": "Farmhof Nord", "modlist_url": "http://127.0.0.1:9/farmhof.xml"}])", "application/json");
    });
    Fixture f(stalled.url(u"/api/tillmesh.php"_s), R"({"language": "de"})");
    // Declared after the fixture and so destroyed before it. When a check fails and returns early,
    // the permits are handed out first, and the wait for the workers in ~Fixture() can end. The
    // other way round, that wait would block on the held request.
    const struct Release {
        QSemaphore& answer;
        ~Release() { answer.release(100); } // never leave the server thread waiting
    } release{answer};
    const QString game = f.dir.filePath(u"game"_s);
    tillmesh::test::write_file(game + u"/mods/FS25_Hof.zip"_s, "PK archive bytes");
    f.type("ls25_folder", game);
    f.type("modlist_url", u"http://127.0.0.1:9/farmhof.xml"_s);

    // Clicks without click_save(), which would wait for a worker that can't finish before `answer`
    // is released.
    QTest::mouseClick(f.save_button(), Qt::LeftButton);
    // The save has returned while the service still holds the lookup's request.
    QVERIFY(arrived.tryAcquire(1, EVENT_TIMEOUT_MS));
    QCOMPARE(text_of(f.written()["modlist_url"]), u"http://127.0.0.1:9/farmhof.xml"_s);
    QCOMPARE(f.logbox.lines(), QStringList{u"Speichern"_s});
    QVERIFY(f.labels().isEmpty());
    QVERIFY(f.hooks.statuses().empty()); // the re-hash waits for the lookup
    QVERIFY(f.boxes.shown().empty());

    // One permit is enough, because this save makes a single request, as the hit count at the end
    // confirms.
    answer.release();
    tillmesh::wait_for_workers();
    QCOMPARE(f.labels(), QStringList{u"Farmhof Nord"_s});
    const QStringList statuses = f.status_texts();
    QCOMPARE(statuses.first(), u"🔄 Hashing startet... | orange"_s);
    QCOMPARE(statuses.last(), u"✅ Hashing fertig | lightgreen"_s);
    QCOMPARE(f.logbox.lines(), (QStringList{u"Speichern"_s, u"FS25_Hof: neu gehasht"_s}));
    QCOMPARE(stalled.hits(DIRECTORY_PATH), 1);
}

// Two saves follow each other while the first lookup is still held. Their names have to arrive in
// the order of the saves, or a late first answer would leave the sidebar with the name of an
// address no longer in the settings.
void TestSettingsPage::quick_saves_name_the_server_of_the_last_one()
{
    // The first save's lookup is held by the service; the second one's would be answered at once
    // (a second service, as the first one's thread is busy holding).
    const QByteArray list = R"([
        {"name": "Farmhof Nord", "modlist_url": "http://127.0.0.1:9/farmhof.xml"},
        {"name": "Mühlental", "modlist_url": "http://127.0.0.1:9/muehle.xml"}])";
    tillmesh::loopback::LoopbackServer held(tillmesh::loopback::LoopbackServer::Https);
    tillmesh::loopback::LoopbackServer quick(tillmesh::loopback::LoopbackServer::Https);
    QSemaphore arrived;
    QSemaphore answer;
    held.route(DIRECTORY_PATH, [&](const tillmesh::loopback::Request&) {
        arrived.release();
        answer.acquire();
        return tillmesh::loopback::Response::text(200, list, "application/json");
    });
    quick.route(DIRECTORY_PATH, tillmesh::loopback::Response::text(200, list, "application/json"));
    Fixture f(held.url(u"/api/tillmesh.php"_s), R"({"language": "de"})");
    // As this goes before the fixture does, a failed check can't leave ~Fixture() waiting for the
    // held lookup.
    const struct Release {
        QSemaphore& answer;
        ~Release() { answer.release(100); } // never leave the server thread waiting
    } release{answer};

    f.type("modlist_url", u"http://127.0.0.1:9/farmhof.xml"_s);
    f.page->save(); // returns at once; the test waits for the workers below
    QVERIFY(arrived.tryAcquire(1, EVENT_TIMEOUT_MS));
    // The first request has already arrived at `held`, so the new URL affects the second save
    // alone.
    f.page->directory_url = quick.url(u"/api/tillmesh.php"_s);
    f.type("modlist_url", u"http://127.0.0.1:9/muehle.xml"_s);
    f.page->save(); // returns at once; the test waits for the workers below
    // The second lookup waits for its turn (were it not to, it would be answered meanwhile).
    QTRY_VERIFY_WITH_TIMEOUT(tillmesh::save_lookups_waiting() == 1 || f.labels().contains(u"Mühlental"_s),
                             EVENT_TIMEOUT_MS);
    // The single permit is for the request at `held`; `quick` has a fixed reply and needs none.
    answer.release();
    tillmesh::wait_for_workers();
    // The sidebar ends with the name of the address now in the settings.
    QCOMPARE(f.labels(), (QStringList{u"Farmhof Nord"_s, u"Mühlental"_s}));
    QCOMPARE(text_of(f.written()["modlist_url"]), u"http://127.0.0.1:9/muehle.xml"_s);
}

// Many saves in a row must not pile up workers or requests: one lookup runs, one waits, and a
// newer save takes the place of the waiting one. Of saves 0 to 19, just the first and the last
// reach the directory.
void TestSettingsPage::twenty_quick_saves_keep_one_worker_and_one_waiting()
{
    // The directory service holds each lookup until the test lets it answer.
    constexpr int SAVES = 20;
    Json list = Json::array();
    // Entry i pairs "Server i" with the address ending in "si.xml", so the label tells which
    // save's lookup ran: s19.xml gives "Server 19".
    for (int i = 0; i < SAVES; ++i)
        list.push_back({{"name", "Server " + std::to_string(i)},
                        {"modlist_url", "http://127.0.0.1:9/s" + std::to_string(i) + ".xml"}});
    tillmesh::loopback::LoopbackServer held(tillmesh::loopback::LoopbackServer::Https);
    QSemaphore arrived;
    QSemaphore answer;
    // The reply is serialised once and moved into the handler as its own copy, so the server's
    // thread doesn't read `list`.
    held.route(DIRECTORY_PATH, [&, body = QByteArray::fromStdString(list.dump())](const tillmesh::loopback::Request&) {
        arrived.release();
        answer.acquire();
        return tillmesh::loopback::Response::text(200, body, "application/json");
    });
    Fixture f(held.url(u"/api/tillmesh.php"_s), R"({"language": "de"})");
    const struct Release {
        QSemaphore& answer;
        ~Release() { answer.release(100); } // never leave the server thread waiting
    } release{answer};

    const std::size_t workers_before = tillmesh::started_workers();
    for (int i = 0; i < SAVES; ++i) {
        f.type("modlist_url", u"http://127.0.0.1:9/s%1.xml"_s.arg(i));
        f.page->save(); // returns at once; the test waits for the worker below
        // Without this wait, a later save could overtake the first one before its lookup began,
        // and the expected labels and hit count would no longer be certain.
        if (i == 0)
            QVERIFY(arrived.tryAcquire(1, EVENT_TIMEOUT_MS)); // the first lookup is under way
    }
    QCOMPARE(tillmesh::started_workers(), workers_before + 1);
    QCOMPARE(tillmesh::save_lookups_waiting(), std::size_t{1});

    // Two permits for two requests, save 0 and save 19.
    answer.release(2);
    tillmesh::wait_for_workers();
    // The first save's lookup, then the last one's; the saves in between were overtaken.
    QCOMPARE(f.labels(), (QStringList{u"Server 0"_s, u"Server 19"_s}));
    QCOMPARE(held.hits(DIRECTORY_PATH), 2);
    QCOMPARE(tillmesh::started_workers(), workers_before + 1);
    QCOMPARE(tillmesh::save_lookups_waiting(), std::size_t{0});
    // The saves whose lookups were dropped still ran in full otherwise: each of the 20 logged its
    // line, and the file holds the last address.
    QCOMPARE(f.logbox.lines(), QStringList(SAVES, u"Speichern"_s));
    QCOMPARE(text_of(f.written()["modlist_url"]), u"http://127.0.0.1:9/s19.xml"_s);
}

// The folder typed here does not exist. The re-hash then reports the missing mods folder as its
// one status, without a start message, and leaves no cache file behind.
void TestSettingsPage::rehash_without_mods_folder_reports_it()
{
    Fixture f(directory_->url(u"/api/tillmesh.php"_s), R"({"language": "en"})");
    f.type("ls25_folder", f.dir.filePath(u"no such game"_s));
    f.save();
    QCOMPARE(f.status_texts(), QStringList{u"❌ Mods folder missing | red"_s});
    QVERIFY(!QFile::exists(QString::fromUtf8(tillmesh::HASH_CACHE_FILE)));
}

void TestSettingsPage::empty_game_folder_starts_no_rehash()
{
    Fixture f(directory_->url(u"/api/tillmesh.php"_s), R"({"ls25_folder": "somewhere", "language": "de"})");
    // Clearing the field is a real change: the old "somewhere" must be replaced by an empty string
    // in the file, and nothing may be hashed.
    f.type("ls25_folder", QString());
    const std::size_t workers_before = tillmesh::started_workers();
    f.save();
    QCOMPARE(tillmesh::started_workers(), workers_before + 1); // the name lookup's, which ends there
    QVERIFY(f.hooks.statuses().empty());
    QCOMPARE(f.labels(), QStringList{u"Manueller Server"_s});
    QCOMPARE(text_of(f.written()["ls25_folder"]), u""_s);
}

// Covers the whole sequence: the log line and the box already use the new language, the restart
// waits for a timer, and the timer object is gone once it has fired.
void TestSettingsPage::language_change_asks_for_a_restart()
{
    Fixture f(directory_->url(u"/api/tillmesh.php"_s), R"({"language": "de"})");
    f.type("language", u"en"_s);
    f.save();
    QCOMPARE(f.logbox.lines(), QStringList{u"Saved"_s});
    QCOMPARE(f.boxes.shown().size(), std::size_t(1));
    QCOMPARE(f.boxes.shown()[0].kind, tillmesh::BoxKind::information);
    QCOMPARE(f.boxes.shown()[0].title, u"Info"_s);
    QCOMPARE(f.boxes.shown()[0].text, u"Settings saved. App will restart."_s);
    QCOMPARE(f.restarts, 0); // not before the delay
    QVERIFY(f.restart_pending());
    // This check keeps the event loop running, which the timer needs to fire.
    QTRY_COMPARE_WITH_TIMEOUT(f.restarts, 1, EVENT_TIMEOUT_MS);
    QVERIFY(!f.restart_pending());
    QCOMPARE(text_of(f.written()["language"]), u"en"_s);
}

// The stored "en " with its blank comes back from the field unchanged, so no language change is
// seen. The language is matched exactly, which is why the texts are German here.
void TestSettingsPage::no_restart_without_a_language_change()
{
    Fixture f(directory_->url(u"/api/tillmesh.php"_s), R"({"language": "en "})");
    f.type("modlist_url", u"http://127.0.0.1:9/farmhof.xml"_s);
    f.save();
    QVERIFY(f.boxes.shown().empty());
    QCOMPARE(f.logbox.lines(), QStringList{u"Speichern"_s}); // "en " is not "en"
    QVERIFY(!f.restart_pending());
    QCOMPARE(f.restarts, 0);
}

// A missing language key and an empty one are different: the field shows an empty text in both
// cases, but saving it over a missing key counts as a change and restarts the app.
void TestSettingsPage::first_save_without_a_language_key_restarts()
{
    Fixture f(directory_->url(u"/api/tillmesh.php"_s), R"({"modlist_url": "x"})");
    QCOMPARE(f.page->entries.at("language")->text(), QString());
    f.save();
    QCOMPARE(f.boxes.shown().size(), std::size_t(1));
    QCOMPARE(f.boxes.shown()[0].text, u"Einstellungen gespeichert. App wird neu gestartet."_s);
    QTRY_COMPARE_WITH_TIMEOUT(f.restarts, 1, EVENT_TIMEOUT_MS);
    QCOMPARE(text_of(f.written()["language"]), u""_s);
}

// The typed values stay in memory when the file can't be written, so the user can try again, but
// no lookup, re-hash or restart may follow. The later rmdir() succeeds on an empty folder alone,
// so it also shows that the failed save left nothing inside.
void TestSettingsPage::failing_settings_write_is_reported_and_keeps_the_values()
{
    Fixture f(directory_->url(u"/api/tillmesh.php"_s), R"({"language": "de", "modlist_url": "old"})");
    QVERIFY(QFile::remove(QString::fromUtf8(tillmesh::CONFIG_FILE)));
    QVERIFY(QDir().mkdir(QString::fromUtf8(tillmesh::CONFIG_FILE))); // a folder where the file belongs
    // A new language and a game folder would normally bring a restart and a re-hash, which gives
    // the checks for their absence a meaning.
    f.type("language", u"en"_s);
    f.type("modlist_url", u"http://127.0.0.1:9/farmhof.xml"_s);
    f.type("ls25_folder", f.dir.path());
    const std::size_t workers_before = tillmesh::started_workers();
    QTest::mouseClick(f.save_button(), Qt::LeftButton);

    QCOMPARE(f.boxes.shown().size(), std::size_t(1));
    QCOMPARE(f.boxes.shown()[0].kind, tillmesh::BoxKind::critical);
    // The message has to name the file that could not be written.
    QVERIFY2(f.boxes.shown()[0].text.contains(QString::fromUtf8(tillmesh::CONFIG_FILE)),
             qPrintable(f.boxes.shown()[0].text));
    QCOMPARE(f.cfg.text("modlist_url"), u"http://127.0.0.1:9/farmhof.xml"_s);
    QCOMPARE(f.cfg.text("language"), u"en"_s);
    QVERIFY(f.logbox.lines().isEmpty());
    QVERIFY(f.labels().isEmpty());
    // Neither a re-hash nor a restart follows.
    QCOMPARE(tillmesh::started_workers(), workers_before);
    QVERIFY(!f.restart_pending());
    QVERIFY(f.hooks.statuses().empty());
    QCOMPARE(f.restarts, 0);

    // The window goes on: once the file can be written, saving works.
    QVERIFY(QDir().rmdir(QString::fromUtf8(tillmesh::CONFIG_FILE)));
    // Emptied so that the second save does the name lookup without a re-hash.
    f.type("ls25_folder", QString());
    f.click_save();
    QCOMPARE(text_of(f.written()["modlist_url"]), u"http://127.0.0.1:9/farmhof.xml"_s);
    QCOMPARE(f.labels(), QStringList{u"Farmhof Nord"_s});
}

// A pick on another page changes the settings behind the form. If the form kept the old address,
// the next save would write farmhof.xml back over the picked muehle.xml.
void TestSettingsPage::save_after_a_pick_keeps_the_pick()
{
    // The whole window: the pick on its server list page, then Save on its settings page.
    QTemporaryDir dir;
    const tillmesh::test::WorkingFolder work(dir.path());
    tillmesh::save_config(parse(
        R"({"ls25_folder": "", "game_exe": "", "modlist_url": "http://127.0.0.1:9/farmhof.xml", "language": "de"})"));
    const QString directory_url = directory_->url(u"/api/tillmesh.php"_s);
    tillmesh::MainWindow window(tillmesh::load_config(), tillmesh::WindowOptions{directory_url, [] {}});
    window.show();
    // Fetches the list here and hands it to the window directly, so the cards do not depend on
    // when a load of the window's own would finish.
    window.directory_receiver()(std::make_shared<const Json>(tillmesh::load_serverlist(directory_url)));
    tillmesh::SettingsPage& settings = *window.settings_page;
    // Typed but not saved: a pick must not take it away.
    settings.entries.at("game_exe")->setText(u"D:/LS25/typed.exe"_s);

    window.show_serverlist();
    QPushButton* pick = nullptr;
    // Looks the card up by its name, so the test doesn't rely on the order of the cards.
    for (tillmesh::ServerCard* card : window.serverlist_page->cards_on_screen()) {
        if (card->name_label()->text() == u"Mühlental"_s)
            pick = card->pick_button();
    }
    QVERIFY(pick != nullptr);
    QTest::mouseClick(pick, Qt::LeftButton);
    QCOMPARE(window.server_label->text(), u"Mühlental"_s);
    QCOMPARE(settings.entries.at("modlist_url")->text(), u"http://127.0.0.1:9/muehle.xml"_s);
    // The pick refreshes the address field but must leave unsaved text in other fields alone.
    QCOMPARE(settings.entries.at("game_exe")->text(), u"D:/LS25/typed.exe"_s);

    window.show_settings();
    QTest::mouseClick(settings.findChild<QPushButton*>(u"save_button"_s), Qt::LeftButton);
    tillmesh::wait_for_workers(); // the save's name lookup has posted the sidebar's name
    // The worker's label update passes through the window's queue. Waiting until it is empty makes
    // sure that the label checked below is the one from after the lookup.
    QTRY_COMPARE_WITH_TIMEOUT(window.ui_queue()->pending(), std::size_t(0), EVENT_TIMEOUT_MS);
    const Json written = tillmesh::load_json(QString::fromUtf8(tillmesh::CONFIG_FILE));
    QCOMPARE(text_of(written["modlist_url"]), u"http://127.0.0.1:9/muehle.xml"_s);
    QCOMPARE(text_of(written["server_name"]), u"Mühlental"_s);
    QCOMPARE(text_of(written["game_exe"]), u"D:/LS25/typed.exe"_s);
    QCOMPARE(window.server_label->text(), u"Mühlental"_s);
    QCOMPARE(window.cfg().text("modlist_url"), std::optional<QString>(u"http://127.0.0.1:9/muehle.xml"_s));
}

TILLMESH_TEST_MAIN(TestSettingsPage)
