// The main window: texts in both languages, layout targets, page switching, the refusal of a
// broken settings file, the icons and Qt's own dialog texts.

#include "core/settings.h"
#include "core/worker.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/network.h"
#include "support/recording.h"
#include "support/stdout_capture.h"
#include "support/test_main.h"
#include "ui/main_window.h"
#include "ui/qt_translations.h"
#include "ui/resources.h"
#include "ui/start.h"
#include "ui/theme.h"

#include <QFile>
#include <QFontInfo>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

// Drives real MainWindow objects through their public widgets and reads back what they show. Qt
// Test runs init and cleanup around each test function and each data row, so a test begins in an
// empty temporary folder that is also the process's working directory. Settings reach a window as
// a Json object, while the start-up tests write files to that folder and let the loading code find
// them. The working directory, the QApplication with its theme and translators, and the message
// box hook are shared by the whole process, so a test that changes one must put it back before the
// next runs.
class WindowTest : public QObject {
    Q_OBJECT

private:
    // Owned through a pointer so that each row can get a new folder; resetting it deletes the
    // folder and what the test left in it.
    std::unique_ptr<QTemporaryDir> dir_;

    // Builds a window without showing it. The directory address refuses connections, so no test
    // waits for or depends on a real server list, and the callback in the options does nothing.
    std::unique_ptr<MainWindow> make_window(const Json& cfg)
    {
        return std::make_unique<MainWindow>(cfg, WindowOptions{refused_directory_url(), [] {}});
    }

private Q_SLOTS:
    // The theme belongs to the application, so setting it once before the first window covers the
    // windows of all tests.
    void initTestCase() { apply_dark_theme(*qApp); }

    // The QVERIFYs matter here: when init fails, Qt Test skips the test function, so nothing gets
    // written to whatever folder happened to be current.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // Tests and program code name the settings and cache files by relative path, so changing
        // the working directory is what keeps them apart from real files.
        QVERIFY(QDir::setCurrent(dir_->path()));
    }

    // Leaves the folder before deleting it, since Windows refuses to remove a directory that is
    // some process's current one.
    void cleanup()
    {
        QDir::setCurrent(QDir::tempPath());
        dir_.reset();
    }

    // Each row gives a language value and the full list of texts expected for it. The order is a
    // contract with the list of widgets in the test below: a text added here needs its widget at
    // the same position there.
    void shows_the_table_texts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts");
        // sidebar title, caption, server label, status, game, sync page, server list, settings,
        // page title, current download, download label, total progress, start, stop
        QTest::newRow("de") << u"de"_s
                            << QStringList{u"LS25 Tillmesh"_s,
                                           u"Server ausgewählt:"_s,
                                           u"Manueller Server"_s,
                                           u"Bereit"_s,
                                           u"🎮 Spiel starten"_s,
                                           u"▶ Sync starten"_s,
                                           u"Serverliste"_s,
                                           u"Einstellungen"_s,
                                           u"Server Synchronisation"_s,
                                           u"📦 Aktueller Mod Download"_s,
                                           u"Warte auf Download..."_s,
                                           u"📊 Gesamt Fortschritt"_s,
                                           u"▶ Sync starten"_s,
                                           u"⛔ Sync stoppen"_s};
        QTest::newRow("en") << u"en"_s
                            << QStringList{u"LS25 Tillmesh"_s,
                                           u"Server selected:"_s,
                                           u"Manual Server"_s,
                                           u"Ready"_s,
                                           u"🎮 Start Game"_s,
                                           u"▶ Start Sync"_s,
                                           u"Server List"_s,
                                           u"Settings"_s,
                                           u"Server Synchronization"_s,
                                           u"📦 Current Download"_s,
                                           u"Waiting for download..."_s,
                                           u"📊 Total Progress"_s,
                                           u"▶ Start Sync"_s,
                                           u"⛔ Stop Sync"_s};
        // Anything but "en" is German.
        QTest::newRow("en with blank") << u"en "_s
                                       << QStringList{u"LS25 Tillmesh"_s,
                                                      u"Server ausgewählt:"_s,
                                                      u"Manueller Server"_s,
                                                      u"Bereit"_s,
                                                      u"🎮 Spiel starten"_s,
                                                      u"▶ Sync starten"_s,
                                                      u"Serverliste"_s,
                                                      u"Einstellungen"_s,
                                                      u"Server Synchronisation"_s,
                                                      u"📦 Aktueller Mod Download"_s,
                                                      u"Warte auf Download..."_s,
                                                      u"📊 Gesamt Fortschritt"_s,
                                                      u"▶ Sync starten"_s,
                                                      u"⛔ Sync stoppen"_s};
    }

    void shows_the_table_texts()
    {
        // QFETCH finds a column by name and needs the same type that addColumn declared; a
        // mismatch ends the test run.
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        auto window = make_window(Json{{"language", language.toStdString()}});
        MainWindow& w = *window;

        QCOMPARE(w.windowTitle(), u"LS25 Tillmesh"_s);
        // Read before any sync or page change, so these are the texts the constructor sets. The
        // sync text appears twice because the sidebar button and the start button carry the same
        // words.
        const QStringList shown{w.title_label->text(),           w.server_caption_label->text(),
                                w.server_label->text(),          w.status_label->text(),
                                w.game_button->text(),           w.sync_page_button->text(),
                                w.serverlist_button->text(),     w.settings_button->text(),
                                w.sync_title_label->text(),      w.current_download_label->text(),
                                w.download_status_label->text(), w.total_progress_label->text(),
                                w.start_button->text(),          w.stop_button->text()};
        // Comparing whole lists checks length and order too, and a failure names the first index
        // that differs.
        QCOMPARE(shown, texts);
        QCOMPARE(w.status_label->palette().color(QPalette::WindowText), QColor(u"lightgreen"_s));
        QCOMPARE(w.mod_bar->value(), 0);
        QCOMPARE(w.total_bar->value(), 0);
        QVERIFY(w.logbox->toPlainText().isEmpty());
    }

    // The window has to be shown first: geometry is only settled once the layouts have run, and
    // isVisible is false for the children of a hidden window.
    void lays_out_the_window()
    {
        auto window = make_window(Json::object());
        MainWindow& w = *window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        QCOMPARE(w.size(), QSize(1300, 700));
        QCOMPARE(w.sidebar_frame->geometry(), QRect(0, 0, 220, 700));
        // The content area keeps 15 px on every side: it starts at 220 + 15 = 235, is 1050 wide
        // and so ends at 1285, 15 short of 1300. In height, 15 + 670 = 685, again 15 short of 700.
        QCOMPARE(w.main_frame->geometry(), QRect(235, 15, 1300 - 220 - 30, 700 - 30));
        QCOMPARE(w.start_button->size(), QSize(180, 40));
        QCOMPARE(w.stop_button->size(), QSize(180, 40));
        // The gap between the two buttons, from the right edge of start to the left edge of stop.
        QCOMPARE(w.stop_button->x() - (w.start_button->x() + w.start_button->width()), 10);
        // The button's own y is used as the expected one, so only x, width and height are tested.
        // 15 + 190 leaves 15 px to the right edge of the 220 px sidebar.
        QCOMPARE(w.game_button->geometry(), QRect(15, w.game_button->y(), 190, 40));
        // The bars run across the progress frame less 10 on each side.
        QCOMPARE(w.mod_bar->width(), w.progress_frame->width() - 20);
        QCOMPARE(w.total_bar->width(), w.progress_frame->width() - 20);
        // The log box takes the height the other widgets leave.
        QVERIFY(w.logbox->height() > 300);
        QVERIFY(w.sync_frame->isVisible());

        // Text fonts come first; an emoji font would draw digits and blanks as emoji.
        for (QWidget* text :
             std::initializer_list<QWidget*>{w.title_label, w.sync_title_label, w.status_label, w.logbox}) {
            // QFontInfo tells which font was really matched on this machine, while the family of
            // QFont is only the one asked for.
            const QString family = QFontInfo(text->font()).family();
            QVERIFY2(!family.contains(u"Emoji"_s), qPrintable(family));
        }
        // pixelSize returns -1 for a font sized in points, so these checks also require sizes set
        // in pixels, which do not change with the screen's DPI.
        QCOMPARE(w.sync_title_label->font().pixelSize(), 24);
        QVERIFY(w.sync_title_label->font().bold());
        QCOMPARE(w.title_label->font().pixelSize(), 22);
        QCOMPARE(w.server_caption_label->font().pixelSize(), 14);
    }

    // The window as drawn: every button on the sync page shows its whole text (emoji included),
    // nothing cut at its edges. A text font without the emoji, or a font engine that drops a run
    // it cannot draw, leaves a button blank or short.
    void every_button_shows_its_whole_text_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("de") << u"de"_s;
        QTest::newRow("en") << u"en"_s;
    }

    // Checks each button twice: by its size hint, which tells whether the layout gave it enough
    // room, and by the pixels of a grabbed picture, which tell whether the text was really drawn.
    void every_button_shows_its_whole_text()
    {
        QFETCH(QString, language);
        auto window = make_window(Json{{"language", language.toStdString()}});
        MainWindow& w = *window;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QImage image = w.grab().toImage();
        // A grab has device pixels: at a ratio of 2 the picture is 2600x1400, and dividing gives
        // the 1300x700 of the window.
        QCOMPARE(image.size() / image.devicePixelRatio(), QSize(1300, 700));

        int checked = 0;
        for (QPushButton* button : w.findChildren<QPushButton*>()) {
            // Buttons on hidden pages are left out, as they are not in the picture and their
            // pixels would belong to another page.
            if (!button->isVisibleTo(&w) || button->text().isEmpty())
                continue;
            ++checked;
            const QString name = button->text();
            QVERIFY2(button->sizeHint().width() <= button->width(),
                     qPrintable(name + u": needs "_s + QString::number(button->sizeHint().width()) + u" px, has "_s
                                + QString::number(button->width())));
            // The columns inside the button (less its rounded border) where anything differs from
            // the button's own colour at its left inner edge: the drawn text.
            const QRect inner = QRect(button->mapTo(&w, QPoint(0, 0)), button->size()).adjusted(6, 6, -6, -6);
            // Widget coordinates are logical, so each point is multiplied by the ratio before a
            // pixel is read.
            const qreal ratio = image.devicePixelRatio();
            // Half-way down the left inner edge lies beside the centred text, so this pixel holds
            // the plain button colour. Text reaching that point would spoil the comparison for the
            // whole button.
            const QRgb background = image.pixel(QPoint(inner.left(), inner.center().y()) * ratio);
            int first = -1;
            int last = -1;
            // One differing pixel is enough to mark a column, hence the break. first keeps the
            // leftmost marked column and last moves on to the rightmost; gaps between letters and
            // words lie inside that span and count as drawn.
            for (int x = inner.left(); x <= inner.right(); ++x) {
                for (int y = inner.top(); y <= inner.bottom(); ++y) {
                    if (image.pixel(QPoint(x, y) * ratio) != background) {
                        first = first < 0 ? x : first;
                        last = x;
                        break;
                    }
                }
            }
            // With first 40 and last 139 the span is 100 px. A button with nothing drawn keeps
            // first at -1 and gets 0, which fails the check below.
            const int drawn = first < 0 ? 0 : last - first + 1;
            const int advance = button->fontMetrics().horizontalAdvance(name);
            // At least 80 % of the font's advance, in whole numbers: an advance of 120 px needs
            // 96, as 960 >= 960. The slack is for the empty space around glyphs, which the advance
            // includes and the pixels do not.
            QVERIFY2(drawn * 10 >= advance * 8,
                     qPrintable(name + u": text drawn over "_s + QString::number(drawn) + u" px of "_s
                                + QString::number(advance)));
        }
        // Without a minimum, a window where no button was found would pass, because the loop would
        // check nothing.
        QVERIFY(checked >= 4);
    }

    void switches_pages()
    {
        auto window = make_window(Json::object());
        MainWindow& w = *window;
        w.show();
        // The checks for hidden pages mean something only in a shown window; before that isVisible
        // is false for every page.
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        QTest::mouseClick(w.serverlist_button, Qt::LeftButton);
        QVERIFY(w.serverlist_frame->isVisible());
        QVERIFY(!w.sync_frame->isVisible());
        QVERIFY(!w.settings_frame->isVisible());

        QTest::mouseClick(w.settings_button, Qt::LeftButton);
        QVERIFY(w.settings_frame->isVisible());
        QVERIFY(!w.serverlist_frame->isVisible());

        // The sidebar's sync button only shows the page; it starts nothing.
        w.logbox->appendPlainText(u"kept"_s);
        // The line put in the log beforehand must be the only one afterwards, which shows that the
        // click neither cleared the log nor wrote to it.
        QTest::mouseClick(w.sync_page_button, Qt::LeftButton);
        QVERIFY(w.sync_frame->isVisible());
        QVERIFY(!w.settings_frame->isVisible());
        QVERIFY(!w.sync_running());
        QVERIFY(w.start_button->isEnabled());
        QCOMPARE(w.logbox->toPlainText(), u"kept"_s);
    }

    void start_runs_one_sync_and_stop_asks_for_a_stop()
    {
        // No game folder: the run fails at once, and the button comes back when it has ended.
        auto window = make_window(Json{{"modlist_url", "http://127.0.0.1:1/mods.xml"}});
        MainWindow& w = *window;
        QTest::mouseClick(w.start_button, Qt::LeftButton);
        // The click is handled inside mouseClick, so the running state and the disabled button can
        // be checked right after it, without waiting.
        QVERIFY(w.sync_running());
        QVERIFY(!w.start_button->isEnabled());
        // Polls while processing events, so that work handed back to the UI thread can run; a
        // plain sleep would block it.
        QTRY_VERIFY_WITH_TIMEOUT(w.start_button->isEnabled(), EVENT_TIMEOUT_MS);
        QVERIFY(!w.sync_running());
        QVERIFY2(w.logbox->toPlainText().contains(u"FEHLER: "_s), qPrintable(w.logbox->toPlainText()));

        // The run has already ended here, so this covers a stop pressed while nothing is running:
        // it still writes its line to the log.
        QTest::mouseClick(w.stop_button, Qt::LeftButton);
        QVERIFY(w.logbox->toPlainText().endsWith(u"Stop angefordert\n"_s));
        wait_for_workers(); // the run's task returns before the window and its sinks go
    }

    // The first row is cut off before its closing brace and fails to parse. The other two are
    // valid JSON but no object, so they need a different reason in the message.
    void refuses_a_broken_settings_file_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << QByteArray("{\"language\": \"de\",") << u"kein gültiges JSON"_s;
        QTest::newRow("JSON array") << QByteArray("[\"de\"]") << u"kein JSON-Objekt"_s;
        QTest::newRow("JSON text") << QByteArray("\"de\"") << u"kein JSON-Objekt"_s;
    }

    void refuses_a_broken_settings_file()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        write_settings_bytes(bytes);
        // Has to exist before the first load, since a real message box would wait for a click that
        // never comes.
        RecordingBoxes boxes;

        QVERIFY(!load_settings_for_start().has_value());
        // start() ends before the window is built, with a non-zero exit code.
        QVERIFY(start(refused_directory_url()) != 0);

        const auto shown = boxes.shown();
        // One box from the direct load and one from start(), which loads the settings again
        // itself.
        QCOMPARE(shown.size(), 2u);
        QCOMPARE(shown[0].kind, BoxKind::critical);
        QVERIFY2(shown[0].text.contains(u"tillmesh_config.json"_s), qPrintable(shown[0].text));
        QVERIFY2(shown[0].text.contains(reason), qPrintable(shown[0].text));
        QVERIFY(QApplication::topLevelWidgets().isEmpty()
                || std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                                [](QWidget* w) { return qobject_cast<MainWindow*>(w) != nullptr; }));

        // The refused file must stay byte for byte as it was, so that its owner can still repair
        // it.
        QCOMPARE(read_file(QString::fromUtf8(CONFIG_FILE)), bytes);
    }

    // A missing file is the normal first start: it gives an empty object instead of an error,
    // shows no box, and loading does not create the file.
    void starts_without_a_settings_file()
    {
        RecordingBoxes boxes;
        const auto cfg = load_settings_for_start();
        QVERIFY(cfg.has_value());
        QVERIFY(*cfg == Json::object());
        QVERIFY(boxes.shown().empty());
        QVERIFY(!QFile::exists(QString::fromUtf8(CONFIG_FILE)));
    }

    // An earlier run ended in the middle of writes (the process ends itself at once at close).
    void starts_after_interrupted_writes()
    {
        write_settings(Json{{"language", "en"}});
        // Names of temporary files: the name of a file the program writes, then a dot and six
        // random-looking characters.
        const QStringList left_behind{u"tillmesh_config.json.aB3xY9"_s, u"mod_hash_cache.json.QwErTy"_s,
                                      u"mod_hash_cache_backup.json.k2Lm9z"_s};
        for (const QString& name : left_behind)
            write_file(name, "{\"half");
        write_file(u"mod_hash_cache.json"_s, "{}");
        // The same kind of ending on a name that is not the program's. It must survive, so a
        // clean-up that went by the ending alone would fail here.
        write_file(u"notes.txt.aB3xY9"_s, "not ours");
        RecordingBoxes boxes;

        const auto cfg = load_settings_for_start();

        QVERIFY(cfg.has_value());
        QVERIFY(*cfg == (Json{{"language", "en"}}));
        QVERIFY(boxes.shown().empty());
        // The exact listing proves both halves: the three half-written files are gone, and the
        // finished files and the foreign one remain.
        QCOMPARE(folder_listing(QDir::currentPath()),
                 (QStringList{u"mod_hash_cache.json"_s, u"notes.txt.aB3xY9"_s, u"tillmesh_config.json"_s}));
    }

    // The working directory is the fallback, and the path comes back even though no such file
    // exists in the empty test folder; finding out that it is missing is left to the caller.
    void finds_resources_in_the_working_directory()
    {
        // The test program has no "assets" folder beside it.
        QCOMPARE(resource_path(u"logo_ls.png"_s), QDir::current().absoluteFilePath(u"logo_ls.png"_s));
    }

    // The function reports failure through its return value: an error text that names the file, or
    // an empty string on success.
    void reports_a_missing_png_icon()
    {
        QWidget window;
        const QString error = apply_png_icon(window, QDir::current().absoluteFilePath(u"logo_ls.png"_s));
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(u"logo_ls.png"_s), qPrintable(error));
    }

    void reports_a_missing_png_on_standard_output_data()
    {
        QTest::addColumn<bool>("with_png");
        QTest::newRow("no icon files") << false;
        QTest::newRow("icon files in the working directory") << true;
    }

    void reports_a_missing_png_on_standard_output()
    {
        QFETCH(bool, with_png);
        // The icons are copied into the working directory, where the resource lookup falls back to
        // when no assets folder lies beside the program.
        if (with_png) {
            for (const char* name : {"logo_ls.png", "logo_ls.ico"})
                QVERIFY(QFile::copy(QStringLiteral(TILLMESH_SOURCE_DIR "/assets/") + QString::fromUtf8(name),
                                    QString::fromUtf8(name)));
        }
        // Capturing starts before the window is built, because the constructor is what prints the
        // message.
        StdoutCapture capture;
        auto window = make_window(Json::object());
        const QStringList lines = QString::fromUtf8(capture.finish()).split(u'\n');
        // Only lines with this prefix are counted, so other output does not disturb the test, and
        // a message printed twice would still be noticed.
        const auto png_lines = std::count_if(
            lines.begin(), lines.end(), [](const QString& line) { return line.startsWith(u"PNG Icon Fehler: "_s); });
        QCOMPARE(png_lines, with_png ? 0 : 1);
        QCOMPARE(window->windowTitle(), u"LS25 Tillmesh"_s); // the window is built either way
        QCOMPARE(window->windowIcon().isNull(), !with_png);
    }

    void loads_the_committed_icons()
    {
        const QString assets = QStringLiteral(TILLMESH_SOURCE_DIR "/assets/");
        QWidget window;
        // An empty and a null QString compare equal, so this accepts either as success.
        QCOMPARE(apply_png_icon(window, assets + u"logo_ls.png"_s), QString());
        QVERIFY(!window.windowIcon().isNull());

        // A real Windows icon with several sizes.
        const QIcon ico(assets + u"logo_ls.ico"_s);
        const QList<QSize> sizes = ico.availableSizes();
        for (int side : {16, 32, 48, 256})
            QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
    }

    void qt_dialog_buttons_follow_the_language_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("no");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("de") << u"de"_s << u"Ja"_s << u"Nein"_s << u"Abbrechen"_s;
        // A null string stands for settings without a language key, which must give German just as
        // "de" does.
        QTest::newRow("absent") << QString() << u"Ja"_s << u"Nein"_s << u"Abbrechen"_s;
        QTest::newRow("en") << u"en"_s << u"Yes"_s << u"No"_s << u"Cancel"_s;
    }

    void qt_dialog_buttons_follow_the_language()
    {
        QFETCH(QString, language);
        QFETCH(QString, yes);
        QFETCH(QString, no);
        QFETCH(QString, cancel);
        // isNull, not isEmpty: only the null string of the "absent" row leaves the key out.
        const Json cfg = language.isNull() ? Json::object() : Json{{"language", language.toStdString()}};
        // Must come before the message box is built, since the box looks up its button texts when
        // it creates the buttons.
        const QList<QTranslator*> translators = install_qt_translations(*qApp, cfg);
        // A failing QCOMPARE returns from the function at once, so the removal hangs on the scope.
        // Translators left installed would carry one row's language into the next. The list is
        // captured by value, so the guard has its own copy.
        const auto remove = qScopeGuard([translators] {
            for (QTranslator* translator : translators) {
                QCoreApplication::removeTranslator(translator);
                delete translator;
            }
        });

        QMessageBox box(QMessageBox::Question, u"t"_s, u"?"_s,
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Button texts can hold a mnemonic marker, as in "&Yes", and whether they do depends on
        // platform and translation. The lambda takes its own copy because remove changes the
        // string in place.
        auto plain = [](QString text) { return text.remove(u'&'); };
        QCOMPARE(plain(box.button(QMessageBox::Yes)->text()), yes);
        QCOMPARE(plain(box.button(QMessageBox::No)->text()), no);
        QCOMPARE(plain(box.button(QMessageBox::Cancel)->text()), cancel);
    }
};

TILLMESH_TEST_MAIN(WindowTest)
#include "test_window.moc"
