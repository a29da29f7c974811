/*
 * Drives the server list page through real widgets: the search, the cards reused while scrolling,
 * keyboard focus, picks, and the single lines shown in place of cards. Fixture builds a page over
 * a given directory and settings and hands it recorders for the log, message boxes, hooks and the
 * switch to sync; a test then types, clicks or calls the page and reads the recorders. A temporary
 * working folder takes the settings file that a pick writes. The scrolling and Tab tests use a
 * numbered directory in which name, map and address carry the same number, so a reused card that
 * kept another row's data is caught.
 */
#include "core/error.h"
#include "core/json_file.h"
#include "core/settings.h"
#include "core/worker.h"
#include "support/recording.h"
#include "support/test_main.h"
#include "support/working_folder.h"
#include "ui/card_list_view.h"
#include "ui/message_box.h"
#include "ui/page_context.h"
#include "ui/server_card.h"
#include "ui/server_search.h"
#include "ui/serverlist_page.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using tillmesh::Json;

class TestServerListPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A shown page fetches its saved servers' feeds on workers; each test joins them.
    void cleanup() { tillmesh::wait_for_workers(); }
    // QtTest pairs a slot with the one of the same name plus "_data" and runs it once per row; the
    // two names have to change together.
    void lower_case_like_the_reference_data();
    void lower_case_like_the_reference();
    void id_text_of_entries_data();
    void id_text_of_entries();
    void filter_data();
    void filter();
    void typing_narrows_at_every_keystroke();
    void cards_show_name_map_and_button();
    void empty_directory_shows_only_the_api_error();
    void fixed_texts_stay_german_in_english_mode();
    void pick_writes_the_file_logs_and_shows_sync();
    void pick_that_cannot_be_made_data();
    void pick_that_cannot_be_made();
    void failing_pick_from_the_button_is_reported_and_the_page_stays();
    void failing_settings_write_keeps_the_new_values_in_memory();
    void loading_line_until_the_directory_arrives();
    void no_hits_line_is_x11_gray();
    void cards_are_reused_with_the_right_texts_and_buttons_while_scrolling();
    void tab_walks_from_card_to_card_past_the_screen();
    void tab_from_the_search_reaches_the_first_card_on_screen();
    void first_line_stands_right_below_the_search_data();
    void first_line_stands_right_below_the_search();
};

namespace {

Json parse(const char* text)
{
    return Json::parse(text);
}

// A directory with names that exercise case, umlauts, ids and blanks.
Json sample_directory()
{
    // Six of the nine entries get a card. The text, the null and the entry whose name is a number
    // (id 7) are left out, while the entry without a name (id 8) stays, with an empty name. Tests
    // rely on this order, on the two blanks in the last name and on 1042 containing 42.
    return parse(R"([
        {"id": 42, "name": "Farmhof Nord", "map": "Riverbend Springs", "modlist_url": "http://127.0.0.1:1/a.xml"},
        {"id": "A-17", "name": "MÜHLENTAL Öko", "map": "", "modlist_url": "http://127.0.0.1:1/b.xml"},
        {"id": 1042, "name": "Agrar Team", "modlist_url": "http://127.0.0.1:1/c.xml"},
        {"name": "ΟΔΟΣ Server", "map": "Hutan Pantai", "modlist_url": "http://127.0.0.1:1/d.xml"},
        "not an object",
        {"id": 7, "name": 12345, "modlist_url": "http://127.0.0.1:1/e.xml"},
        {"id": 8, "map": "no name at all"},
        null,
        {"id": 9, "name": "Lohnunternehmen  Süd", "map": "Zielonka", "modlist_url": "http://127.0.0.1:1/f.xml"}
    ])");
}

// A server list page in its frame, with recorders for everything it reaches.
struct Fixture {
    explicit Fixture(Json directory, Json settings = Json::object())
        : cfg(std::move(settings)),
          ctx{cfg, logbox, [this] { ++sync_shown; }, [this](const QString& text) { labels.append(text); }, [] {}, {}}
    {
        // The height decides how many cards the list makes, so it is set before the page is shown.
        frame.resize(1000, 700);
        page = new tillmesh::ServerListPage(&frame, ctx, std::move(directory));
        frame.show(); // the cards exist for the rows on screen
        // Runs the pending show and layout events, so that a test can read the cards right after
        // the constructor.
        QCoreApplication::processEvents();
    }

    // The names of every matching entry, top to bottom (on screen or further down the list).
    QStringList shown_names() const { return page->matching_names(); }
    bool label_shown(const QString& object_name) const
    {
        return page->findChild<QLabel*>(object_name)->isVisibleTo(page);
    }
    QPushButton* button_of(const QString& name) const
    {
        // Searches only the cards on screen: an entry further down gives nullptr, so a test
        // scrolls or filters to it first. If a name occurs twice, the first card wins.
        for (tillmesh::ServerCard* card : page->cards_on_screen()) {
            if (card->name_label()->text() == name)
                return card->pick_button();
        }
        return nullptr;
    }

    // The order of these members matters. cfg and logbox are built before ctx, which is made from
    // them. At the end frame goes first and takes its child page along while ctx and the recorders
    // still exist; the temporary folder goes last.
    QTemporaryDir dir;
    tillmesh::test::WorkingFolder work{dir.path()};
    tillmesh::Settings cfg;
    tillmesh::test::RecordingLog logbox;
    tillmesh::test::RecordingHooks hooks;
    // Counts the page's calls to show sync: 1 after a pick that worked, still 0 after one that
    // failed.
    int sync_shown = 0;
    QStringList labels;
    tillmesh::PageContext ctx;
    tillmesh::test::RecordingBoxes boxes;
    QWidget frame;
    tillmesh::ServerListPage* page = nullptr;
};

// `count` servers "Server <i>" on map "Karte <i>", id 1000 + i.
Json numbered_directory(int count)
{
    Json directory = Json::array();
    for (int i = 0; i < count; ++i)
        directory.push_back(Json{{"id", 1000 + i},
                                 {"name", "Server " + std::to_string(i)},
                                 {"map", "Karte " + std::to_string(i)},
                                 {"modlist_url", "http://127.0.0.1:1/" + std::to_string(i) + ".xml"}});
    return directory;
}

// Every card on screen shows the matching entry of its row, sits where that row belongs, and its
// button picks that entry.
void verify_cards_match_their_rows(const tillmesh::ServerListPage& page, const QStringList& names)
{
    // names holds the matching entries by row, so names[row] is what a card must show, whichever
    // widget was reused for it. A failed check returns from this helper only: the test counts as
    // failed, but the caller's next lines still run.
    tillmesh::CardListView* list = page.card_list();
    const auto cards = list->cards_on_screen();
    QVERIFY(!cards.empty());
    const int top = list->verticalScrollBar()->value();
    for (const auto& [row, widget] : cards) {
        auto* card = static_cast<tillmesh::ServerCard*>(widget);
        QCOMPARE(card->name_label()->text(), names[row]);
        // mid(7) cuts off "Server " and leaves the number, so "Server 42" must stand with "Karte
        // 42". The helper therefore fits only names from numbered_directory.
        QCOMPARE(card->map_label()->text(), u"🗺 Karte "_s + names[row].mid(7));
        QCOMPARE(card->pick_button()->text(), u"🚜 Server auswählen"_s);
        // The button text is the same on each card, so the accessible description is what tells a
        // screen reader which server it picks.
        QCOMPARE(card->pick_button()->accessibleDescription(), names[row]);
        QVERIFY(card->isVisible());
        const int pitch = card->height() + tillmesh::CardListView::SPACING;
        // Scrolled by exactly one pitch, row 1 has to sit at TOP_MARGIN, where row 0 sat before; a
        // card partly above the view has a negative y.
        QCOMPARE(card->y(), tillmesh::CardListView::TOP_MARGIN + row * pitch - top);
    }
}

} // namespace

void TestServerListPage::loading_line_until_the_directory_arrives()
{
    QTemporaryDir dir;
    tillmesh::test::WorkingFolder work(dir.path());
    tillmesh::Settings cfg(Json{{"language", "en"}});
    tillmesh::test::RecordingLog logbox;
    tillmesh::PageContext ctx{cfg, logbox, [] {}, [](const QString&) {}, [] {}, {}};
    QWidget frame;
    frame.resize(1000, 700);
    // Without a directory the page waits for set_serverlist. Fixture hands one over at once, so it
    // cannot show this state.
    auto* page = new tillmesh::ServerListPage(&frame, ctx);
    frame.show();
    auto shown = [&](const char* name) { return page->findChild<QLabel*>(QString::fromUtf8(name))->isVisibleTo(page); };
    QVERIFY(shown("loading_label"));
    QCOMPARE(page->findChild<QLabel*>(u"loading_label"_s)->text(), u"⏳ Serverliste wird geladen..."_s);
    QVERIFY(!shown("api_error_label") && !shown("no_hits_label"));
    QVERIFY(page->cards_on_screen().empty());

    // Typed while loading: applied as soon as the directory is there.
    QTest::keyClicks(page->search_field(), u"TEAM"_s);
    // There is nothing to filter yet, so the loading line must stay and not give way to the
    // no-hits line.
    QVERIFY(shown("loading_label"));
    page->set_serverlist(std::make_shared<const Json>(sample_directory()));
    QVERIFY(!shown("loading_label"));
    QCOMPARE(page->matching_names(), QStringList{u"Agrar Team"_s});
    QCOMPARE(page->cards_on_screen().size(), std::size_t(1));
    QCOMPARE(page->cards_on_screen()[0]->name_label()->text(), u"Agrar Team"_s);

    // Only the first directory counts.
    page->set_serverlist(std::make_shared<const Json>(Json::array()));
    // Had the empty array been taken, no name would be left here.
    QCOMPARE(page->matching_names(), QStringList{u"Agrar Team"_s});

    // A directory that is not an array is an empty one.
    QWidget other_frame;
    // other_frame is never shown, so isVisible() would be false for every label;
    // isVisibleTo(other) tells which one would appear if the page were shown.
    auto* other = new tillmesh::ServerListPage(&other_frame, ctx);
    other->set_serverlist(std::make_shared<const Json>(Json::object()));
    QVERIFY(other->findChild<QLabel*>(u"api_error_label"_s)->isVisibleTo(other));
    QVERIFY(!other->findChild<QLabel*>(u"loading_label"_s)->isVisibleTo(other));
}

void TestServerListPage::no_hits_line_is_x11_gray()
{
    Fixture f(sample_directory());
    f.page->render_servers(u"xyz"_s);
    const QLabel* no_hits = f.page->findChild<QLabel*>(u"no_hits_label"_s);
    // X11's gray is 190 in each channel, hex be. The name "gray" gives #808080 in QColor, so the
    // two are easily confused.
    QCOMPARE(no_hits->palette().color(QPalette::WindowText).name(), u"#bebebe"_s);
    QCOMPARE(f.page->findChild<QLabel*>(u"api_error_label"_s)->palette().color(QPalette::WindowText).name(),
             u"#ff0000"_s);
}

void TestServerListPage::cards_are_reused_with_the_right_texts_and_buttons_while_scrolling()
{
    // Far more entries than fit on screen, so that one widget per entry would break the limit on
    // card_count below.
    constexpr int COUNT = 5000;
    Fixture f(numbered_directory(COUNT));
    tillmesh::CardListView* list = f.page->card_list();
    QScrollBar* bar = list->verticalScrollBar();
    QStringList names = f.page->matching_names();
    QCOMPARE(names.size(), COUNT);

    // The scroll bar covers every entry, while only the cards on screen exist.
    const auto first_cards = list->cards_on_screen();
    QVERIFY(first_cards.size() >= 2);
    // Measured on two real cards, so the test does not depend on a fixed card height.
    const int pitch = first_cards[1].second->y() - first_cards[0].second->y();
    // 5000 cards have only 4999 gaps between them, but COUNT * pitch counts a gap after the last
    // one too; hence one SPACING comes off before the bottom margin goes on. The bar's range is
    // the content height less the part in view.
    QCOMPARE(bar->maximum(),
             tillmesh::CardListView::TOP_MARGIN + COUNT * pitch - tillmesh::CardListView::SPACING
                 + tillmesh::CardListView::MARGIN - list->viewport()->height());
    // Counts hidden cards too, so widgets kept aside for reuse are also held to the limit.
    const auto card_count = [&] { return f.page->findChildren<tillmesh::ServerCard*>().size(); };
    // The division drops a part card, and the 2 allows for one card cut at the top and one at the
    // bottom. For example, a 500 px view with a pitch of 120 gives 4 + 2 = 6.
    const qsizetype on_screen = list->viewport()->height() / pitch + 2;
    QVERIFY2(card_count() <= on_screen, qPrintable(QString::number(card_count())));
    verify_cards_match_their_rows(*f.page, names);

    // Small steps (cards partly leaving), pages, jumps and the very end.
    for (int value : {1, 7, pitch / 2, pitch, pitch + 3, 5 * pitch - 1, bar->maximum() / 2, bar->maximum() - 1,
                      bar->maximum(), 17, 0}) {
        // No events are processed between the move and the check, so the cards have to be in place
        // when setValue returns.
        bar->setValue(value);
        verify_cards_match_their_rows(*f.page, names);
        QVERIFY(card_count() <= on_screen);
    }
    // The loop ended at 0, so a value above 0 can only come from this key.
    QTest::keyClick(list, Qt::Key_PageDown);
    QVERIFY(bar->value() > 0);
    verify_cards_match_their_rows(*f.page, names);

    // A search renders from the top; the reused cards show the matches, and a button far down the
    // list picks its own entry.
    QTest::keyClicks(f.page->search_field(), u"99"_s);
    // Names and ids are both searched. Entry 99 is the first hit, by its name and by its id 1099;
    // no lower number contains "99".
    names = f.page->matching_names();
    QCOMPARE(names.first(), u"Server 99"_s);
    QCOMPARE(bar->value(), 0);
    verify_cards_match_their_rows(*f.page, names);
    bar->setValue(bar->maximum());
    verify_cards_match_their_rows(*f.page, names);
    const auto last = list->cards_on_screen().back();
    // Rows count matches, not directory entries. "99" occurs in 19 numbers of each thousand, so in
    // 95 of the 5000: the last card is row 94, yet its button must pick "Server 4999".
    QCOMPARE(last.first, int(names.size()) - 1);
    QTest::mouseClick(static_cast<tillmesh::ServerCard*>(last.second)->pick_button(), Qt::LeftButton);
    QCOMPARE(f.logbox.lines(), QStringList{u"Server ausgewählt: "_s + names.last()});
    QCOMPARE(f.cfg.text("modlist_url"), u"http://127.0.0.1:1/%1.xml"_s.arg(names.last().mid(7)));
}

void TestServerListPage::tab_walks_from_card_to_card_past_the_screen()
{
    Fixture f(numbered_directory(200));
    tillmesh::CardListView* list = f.page->card_list();
    // Only the active window has a focus widget; without this wait focusWidget() below could be
    // null.
    QVERIFY(QTest::qWaitForWindowActive(&f.frame));
    const auto first = list->cards_on_screen().front();
    QPushButton* button = static_cast<tillmesh::ServerCard*>(first.second)->pick_button();
    button->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), button);

    // Read before the focus moves. Rows 0 to visible - 1 have cards now, so the last five presses
    // of the loop must bring in rows visible to visible + 4.
    const int visible = int(list->cards_on_screen().size());
    for (int row = 1; row < visible + 5; ++row) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        QVERIFY(focused != nullptr);
        // The button is a direct child of its card, so its parent leads to the row.
        auto* card = static_cast<tillmesh::ServerCard*>(focused->parentWidget());
        QCOMPARE(list->row_of_card(card), row);
        QCOMPARE(card->name_label()->text(), u"Server %1"_s.arg(row));
        // The focused card stands fully on screen.
        QVERIFY(card->y() >= 0 && card->y() + card->height() <= list->viewport()->height());
    }
    QVERIFY(list->verticalScrollBar()->value() > 0);
    // Backtab walks back, and Space on the focused button picks its entry.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QVERIFY(focused != nullptr);
    const int row = list->row_of_card(focused->parentWidget());
    // The loop stopped on row visible + 4 and Backtab goes one back: with 6 cards at the start,
    // from row 10 to row 9.
    QCOMPARE(row, visible + 3);
    QTest::keyClick(focused, Qt::Key_Space);
    QCOMPARE(f.logbox.lines(), QStringList{u"Server ausgewählt: Server %1"_s.arg(row)});
}

void TestServerListPage::tab_from_the_search_reaches_the_first_card_on_screen()
{
    Fixture f(numbered_directory(200));
    tillmesh::CardListView* list = f.page->card_list();
    QVERIFY(QTest::qWaitForWindowActive(&f.frame));
    // Scrolled just past the first card: the card made for row 0 now shows the row below the others.
    const auto cards = list->cards_on_screen();
    const int pitch = cards[1].second->y() - cards[0].second->y();
    // Row 1 now starts at TOP_MARGIN - 5, and row 0 ends one SPACING above that, out of view.
    list->verticalScrollBar()->setValue(pitch + 5);
    QCOMPARE(list->cards_on_screen().front().first, 1);

    f.page->search_field()->setFocus(Qt::TabFocusReason);
    // Other widgets may come between the search field and the cards, so Tab is pressed until a
    // push button has the focus. The limit of five makes a wrong focus order fail instead of
    // looping forever.
    for (int presses = 0; presses < 5 && qobject_cast<QPushButton*>(QApplication::focusWidget()) == nullptr; ++presses)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QVERIFY(focused != nullptr);
    // If Tab followed the order in which the widgets were made, it would meet a row further down
    // first; row 1 shows that it follows the rows.
    QCOMPARE(list->row_of_card(focused->parentWidget()), 1);
}

void TestServerListPage::first_line_stands_right_below_the_search_data()
{
    QTest::addColumn<QString>("state"); // what the list area shows
    QTest::addColumn<QString>("shown"); // the object name of the first line below the search field
    // A null name stands for a card, which the test takes from cards_on_screen instead of looking
    // up a label.
    QTest::newRow("cards") << u"cards"_s << QString();
    QTest::newRow("no hits") << u"no hits"_s << u"no_hits_label"_s;
    QTest::newRow("loading") << u"loading"_s << u"loading_label"_s;
    QTest::newRow("empty directory") << u"empty"_s << u"api_error_label"_s;
}

void TestServerListPage::first_line_stands_right_below_the_search()
{
    QFETCH(QString, state);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    const tillmesh::test::WorkingFolder work(dir.path());
    tillmesh::Settings cfg(Json::object());
    tillmesh::test::RecordingLog logbox;
    tillmesh::PageContext ctx{cfg, logbox, [] {}, [](const QString&) {}, [] {}, {}};
    QWidget frame;
    frame.resize(1000, 700);
    auto* page = new tillmesh::ServerListPage(&frame, ctx);
    // "loading" never gets a directory and "empty" gets an empty array. The other two get the
    // sample, and "no hits" then types a text that no entry contains.
    if (state != u"loading"_s)
        page->set_serverlist(std::make_shared<const Json>(state == u"empty"_s ? Json::array() : sample_directory()));
    if (state == u"no hits"_s)
        QTest::keyClicks(page->search_field(), u"xyz"_s);
    frame.show();
    // Positions are read only once the window is on screen, when the layout has placed the
    // widgets.
    QVERIFY(QTest::qWaitForWindowExposed(&frame));

    QWidget* first = nullptr;
    if (shown.isEmpty()) {
        QVERIFY(!page->cards_on_screen().empty());
        first = page->cards_on_screen().front();
    } else {
        first = page->findChild<QLabel*>(shown);
    }
    QVERIFY(first->isVisible());
    const QRect search = page->search_field()->geometry();
    // A card or label may be nested inside the list, so its own y would count from its parent.
    // mapTo gives the place within the page, to be set against the search field.
    const int top = first->mapTo(page, QPoint(0, 0)).y();
    // y + height is the first pixel below the field; QRect::bottom() would be one less. A field at
    // y 20 with height 30 ends at 50, so a line at 56 has a gap of 6.
    const int gap = top - (search.y() + search.height());
    QVERIFY2(gap >= 0 && gap <= 10, qPrintable(u"%1 px between the search field and the first line"_s.arg(gap)));
    // Horizontally it stays inside the page, below the search field.
    QVERIFY(first->mapTo(page, QPoint(0, 0)).x() >= 0);
}

void TestServerListPage::lower_case_like_the_reference_data()
{
    // Expected values are what Python's str.lower() gives for the same text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("umlauts") << u"ÄÖÜ"_s << u"äöü"_s;
    // The result is longer than the input, so the lowering cannot write character for character
    // into a text of the same length.
    QTest::newRow("dotted capital I becomes two characters") << u"İ"_s << u"i\u0307"_s;
    QTest::newRow("capital sharp s") << u"ẞ"_s << u"ß"_s;
    // This letter takes two UTF-16 units in a QString. Lowered unit by unit, it would stay as it
    // is.
    QTest::newRow("outside the basic plane") << u"\U00010400"_s << u"\U00010428"_s;
    QTest::newRow("title-case digraph") << u"ǅ"_s << u"ǆ"_s;
    // A sigma at the end of a word becomes ς, any other becomes σ.
    QTest::newRow("final sigma") << u"ΟΔΟΣ"_s << u"οδος"_s;
    // The first sigma opens a word and gives σ; the one before the blank and the one before the
    // full stop each close a word and give ς.
    QTest::newRow("sigmas in a sentence") << u"ΣΑΣ ΟΔΟΣ."_s << u"σας οδος."_s;
    // No letter stands before it, so it does not count as the end of a word.
    QTest::newRow("lone sigma") << u"Σ"_s << u"σ"_s;
    // The apostrophe is skipped when looking for the next letter. Β follows, so the word goes on
    // and the sigma is σ.
    QTest::newRow("sigma before an apostrophe and a letter") << u"ΑΣ'Β"_s << u"ασ'β"_s;
    // The accent is skipped in the same way, but no letter follows it, so the sigma is final.
    QTest::newRow("sigma before a combining accent") << u"ΑΣ\u0301"_s << u"ας\u0301"_s;
    QTest::newRow("blanks stay") << u"  Farm  Hof "_s << u"  farm  hof "_s;
}

void TestServerListPage::lower_case_like_the_reference()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(tillmesh::search_lower(text), expected);
}

void TestServerListPage::id_text_of_entries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole number") << uR"({"id": 1042})"_s << u"1042"_s;
    QTest::newRow("negative number") << uR"({"id": -3})"_s << u"-3"_s;
    // This is 2^64 - 1, the largest unsigned 64-bit number: a signed integer cannot hold it and a
    // double would round it.
    QTest::newRow("large number") << uR"({"id": 18446744073709551615})"_s << u"18446744073709551615"_s;
    QTest::newRow("text") << uR"({"id": "A-17"})"_s << u"A-17"_s;
    QTest::newRow("absent") << uR"({"name": "x"})"_s << QString();
    QTest::newRow("null") << uR"({"id": null})"_s << QString();
    // id_text accepts any JSON value; one that is not an object gives the same empty text as a
    // missing id.
    QTest::newRow("not an object") << uR"([1, 2])"_s << QString();
}

void TestServerListPage::id_text_of_entries()
{
    QFETCH(QString, entry);
    QFETCH(QString, expected);
    QCOMPARE(tillmesh::id_text(Json::parse(entry.toStdString())), expected);
}

void TestServerListPage::filter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected"); // empty: "🔍 Keine Treffer"

    // The fifth name is empty: it belongs to the entry with id 8, which has a card but no name.
    const QStringList all{u"Farmhof Nord"_s, u"MÜHLENTAL Öko"_s, u"Agrar Team"_s,
                          u"ΟΔΟΣ Server"_s,  QString(),          u"Lohnunternehmen  Süd"_s};
    QTest::newRow("empty filter shows every entry with a card") << QString() << all;
    QTest::newRow("entry without a name is found by id") << u"8"_s << QStringList{QString()};
    QTest::newRow("case does not matter") << u"FARMHOF"_s << QStringList{u"Farmhof Nord"_s};
    QTest::newRow("lower-case umlaut finds capital umlaut") << u"mühlental"_s << QStringList{u"MÜHLENTAL Öko"_s};
    QTest::newRow("capital umlaut finds capital umlaut") << u"ÖKO"_s << QStringList{u"MÜHLENTAL Öko"_s};
    // The name's Σ stands before a blank and is lowered to ς, the letter typed here. With a plain
    // σ in its place the two would not match.
    QTest::newRow("final sigma typed") << u"οδος"_s << QStringList{u"ΟΔΟΣ Server"_s};
    // Ids are searched as text for a part, so "42" finds id 42 and id 1042.
    QTest::newRow("id digits") << u"42"_s << QStringList{u"Farmhof Nord"_s, u"Agrar Team"_s};
    QTest::newRow("text id in any case") << u"a-17"_s << QStringList{u"MÜHLENTAL Öko"_s};
    QTest::newRow("blanks count") << u"n  s"_s << QStringList{u"Lohnunternehmen  Süd"_s};
    // The name has two blanks between "n" and "S", and runs of blanks are not folded into one, so
    // this finds nothing.
    QTest::newRow("a single blank is a substring too") << u"n s"_s << QStringList{};
    QTest::newRow("nothing matches") << u"xyz"_s << QStringList{};
    QTest::newRow("map is not searched") << u"riverbend"_s << QStringList{};
}

void TestServerListPage::filter()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    Fixture f(sample_directory());
    f.page->render_servers(filter);
    QCOMPARE(f.shown_names(), expected);
    // The no-hits line goes with an empty result and with nothing else, so each row checks it both
    // ways.
    QCOMPARE(f.label_shown(u"no_hits_label"_s), expected.isEmpty());
    QVERIFY(!f.label_shown(u"api_error_label"_s));
}

void TestServerListPage::typing_narrows_at_every_keystroke()
{
    Fixture f(sample_directory());
    f.frame.show();
    QLineEdit* search = f.page->search_field();
    QCOMPARE(search->placeholderText(), u"🔎 Server suchen..."_s);
    QCOMPARE(f.shown_names().size(), 6);

    // The field keeps its text from step to step, so the filters are "a", "ag" and "agq", and
    // Backspace returns to "ag".
    QTest::keyClicks(search, u"a"_s);
    QCOMPARE(f.shown_names(), (QStringList{u"Farmhof Nord"_s, u"MÜHLENTAL Öko"_s, u"Agrar Team"_s}));
    QTest::keyClicks(search, u"g"_s);
    QCOMPARE(f.shown_names(), QStringList{u"Agrar Team"_s});
    QTest::keyClicks(search, u"q"_s);
    QCOMPARE(f.shown_names(), QStringList{});
    QVERIFY(f.label_shown(u"no_hits_label"_s));
    QTest::keyClick(search, Qt::Key_Backspace);
    QCOMPARE(f.shown_names(), QStringList{u"Agrar Team"_s});
    QVERIFY(!f.label_shown(u"no_hits_label"_s));
    // clear() changes the text without a key press, so the list has to follow the text and not the
    // keys.
    search->clear();
    QCOMPARE(f.shown_names().size(), 6);
}

void TestServerListPage::cards_show_name_map_and_button()
{
    Fixture f(sample_directory());
    const std::vector<tillmesh::ServerCard*> cards = f.page->cards_on_screen();
    QVERIFY(cards.size() >= 3);
    auto map_of = [&](int i) { return cards[std::size_t(i)]->map_label()->text(); };
    QCOMPARE(map_of(0), u"🗺 Riverbend Springs"_s);
    QCOMPARE(map_of(1), u"🗺 Unbekannte Map"_s); // empty map
    QCOMPARE(map_of(2), u"🗺 Unbekannte Map"_s); // no map
    const QLabel* name = cards[0]->name_label();
    QCOMPARE(name->font().pixelSize(), 18);
    QVERIFY(name->font().bold());
    // Arial (or what the system puts in its place) with the emoji fallback of the window.
    QCOMPARE(name->font().families(), tillmesh::sized_font(u"Arial"_s, 18, true).families());
    QCOMPARE(cards[0]->findChild<QPushButton*>()->text(), u"🚜 Server auswählen"_s);

    // A name that looks like markup is shown as the text it is.
    Fixture markup(parse(R"([{"name": "<b>Bold</b> &amp;", "modlist_url": "u"}])"));
    const QLabel* shown = markup.page->cards_on_screen().at(0)->name_label();
    // text() returns the source string even when a label draws it as rich text, so only the format
    // proves that the tags are shown as typed.
    QCOMPARE(shown->textFormat(), Qt::PlainText);
    QCOMPARE(shown->text(), u"<b>Bold</b> &amp;"_s);
}

void TestServerListPage::empty_directory_shows_only_the_api_error()
{
    Fixture f(Json::array());
    QVERIFY(f.label_shown(u"api_error_label"_s));
    QVERIFY(!f.label_shown(u"no_hits_label"_s));
    QCOMPARE(f.page->findChild<QLabel*>(u"api_error_label"_s)->text(), u"Keine Server von API erhalten"_s);
    // Typing must not swap the error for the no-hits line: with an empty directory there was
    // nothing to search.
    QTest::keyClicks(f.page->search_field(), u"farm"_s);
    QVERIFY(f.label_shown(u"api_error_label"_s));
    QVERIFY(!f.label_shown(u"no_hits_label"_s));
    QCOMPARE(f.shown_names(), QStringList{});

    // Only unusable entries: the directory is not empty, so nothing matches.
    Fixture odd(parse(R"([1, "x", {"name": null}, {"name": ["a"]}])"));
    // A name that is null or a list costs an entry its card, unlike a name that is absent, as with
    // id 8 in sample_directory.
    QVERIFY(!odd.label_shown(u"api_error_label"_s));
    QVERIFY(odd.label_shown(u"no_hits_label"_s));
    QTest::keyClicks(odd.page->search_field(), u"1"_s);
    QVERIFY(odd.label_shown(u"no_hits_label"_s));
}

void TestServerListPage::fixed_texts_stay_german_in_english_mode()
{
    Fixture f(sample_directory(), Json{{"language", "en"}});
    // The language setting reaches only some texts. The search hint, the no-hits and loading lines
    // and the log line stay German; the button, the unknown map and the API error turn English.
    QCOMPARE(f.page->search_field()->placeholderText(), u"🔎 Server suchen..."_s);
    QCOMPARE(f.page->findChild<QLabel*>(u"no_hits_label"_s)->text(), u"🔍 Keine Treffer"_s);
    QCOMPARE(f.page->findChild<QLabel*>(u"loading_label"_s)->text(), u"⏳ Serverliste wird geladen..."_s);
    QCOMPARE(f.button_of(u"Agrar Team"_s)->text(), u"🚜 Select Server"_s);
    // Card 2 is "Agrar Team", the entry without a map.
    QCOMPARE(f.page->cards_on_screen().at(2)->map_label()->text(), u"🗺 Unknown map"_s);
    QTest::mouseClick(f.button_of(u"Agrar Team"_s), Qt::LeftButton);
    QCOMPARE(f.logbox.lines(), QStringList{u"Server ausgewählt: Agrar Team"_s});

    Fixture empty(Json::array(), Json{{"language", "en"}});
    QCOMPARE(empty.page->findChild<QLabel*>(u"api_error_label"_s)->text(), u"No servers from API"_s);
}

void TestServerListPage::pick_writes_the_file_logs_and_shows_sync()
{
    Fixture f(sample_directory(),
              parse(R"({"ls25_folder": "C:/Spiele", "modlist_url": "http://127.0.0.1:1/old.xml", "extra": [1, 2]})"));
    // Besides narrowing the list, the filter is there so that the last check can see it survive
    // the pick.
    f.page->render_servers(u"mühlen"_s);
    QTest::mouseClick(f.button_of(u"MÜHLENTAL Öko"_s), Qt::LeftButton);

    QVERIFY(f.boxes.shown().empty());
    const Json written = tillmesh::load_json(QString::fromUtf8(tillmesh::CONFIG_FILE));
    const Json expected = parse(
        R"({"ls25_folder": "C:/Spiele", "modlist_url": "http://127.0.0.1:1/b.xml", "extra": [1, 2], "server_name": "MÜHLENTAL Öko"})");
    // The whole file is compared: "ls25_folder" and "extra" must come through a pick unchanged,
    // while the old address is replaced and the name added.
    QCOMPARE(QString::fromStdString(written.dump()), QString::fromStdString(expected.dump()));
    QCOMPARE(f.cfg.text("modlist_url"), u"http://127.0.0.1:1/b.xml"_s);
    QCOMPARE(f.hooks.servers(), QStringList{u"MÜHLENTAL Öko"_s});
    QCOMPARE(f.logbox.lines(), QStringList{u"Server ausgewählt: MÜHLENTAL Öko"_s});
    QCOMPARE(f.sync_shown, 1);
    QCOMPARE(f.shown_names(), QStringList{u"MÜHLENTAL Öko"_s}); // the page keeps its filter
}

void TestServerListPage::pick_that_cannot_be_made_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("name_set"); // the name reached the settings in memory

    QTest::newRow("no name") << uR"({"modlist_url": "http://127.0.0.1:1/x.xml"})"_s << false;
    QTest::newRow("name is not text") << uR"({"name": 5, "modlist_url": "http://127.0.0.1:1/x.xml"})"_s << false;
    QTest::newRow("not an object") << uR"("Farmhof")"_s << false;
    // From here on the name is usable. The pick puts it into the settings in memory before it
    // gives up on modlist_url, so name_set is true.
    QTest::newRow("no modlist_url") << uR"({"name": "Ohne Liste"})"_s << true;
    QTest::newRow("modlist_url is a number") << uR"({"name": "Ohne Liste", "modlist_url": 17})"_s << true;
    QTest::newRow("modlist_url is an object") << uR"({"name": "Ohne Liste", "modlist_url": {"u": "x"}})"_s << true;
    QTest::newRow("modlist_url is null") << uR"({"name": "Ohne Liste", "modlist_url": null})"_s << true;
}

void TestServerListPage::pick_that_cannot_be_made()
{
    QFETCH(QString, entry);
    QFETCH(bool, name_set);
    Fixture f(sample_directory(), parse(R"({"modlist_url": "http://127.0.0.1:1/old.xml"})"));
    // Called directly, select_server throws; the message box belongs to the path through the
    // button.
    QVERIFY_THROWS_EXCEPTION(tillmesh::Error, f.page->select_server(Json::parse(entry.toStdString())));

    QVERIFY(!QFile::exists(QString::fromUtf8(tillmesh::CONFIG_FILE)));
    QCOMPARE(f.cfg.text("modlist_url"), u"http://127.0.0.1:1/old.xml"_s);
    // nullopt means that the key was never set, which is not the same as an empty name.
    QCOMPARE(f.cfg.text("server_name"), name_set ? std::optional<QString>(u"Ohne Liste"_s) : std::nullopt);
    QVERIFY(f.hooks.servers().isEmpty());
    QVERIFY(f.logbox.lines().isEmpty());
    QCOMPARE(f.sync_shown, 0);
}

void TestServerListPage::failing_pick_from_the_button_is_reported_and_the_page_stays()
{
    Fixture f(parse(R"([{"name": "Kaputt", "map": "m"}, {"name": "Gut", "modlist_url": "http://127.0.0.1:1/g.xml"}])"));
    // The entry has a card but no modlist_url. The click takes the same failing path as
    // select_server, and here the error ends in a message box.
    QTest::mouseClick(f.button_of(u"Kaputt"_s), Qt::LeftButton);
    QCOMPARE(f.boxes.shown().size(), std::size_t(1));
    QCOMPARE(f.boxes.shown()[0].kind, tillmesh::BoxKind::critical);
    QVERIFY2(f.boxes.shown()[0].text.contains(u"modlist_url"_s), qPrintable(f.boxes.shown()[0].text));
    QCOMPARE(f.sync_shown, 0);
    QCOMPARE(f.shown_names(), (QStringList{u"Kaputt"_s, u"Gut"_s}));

    // The page goes on: the next pick works.
    QTest::mouseClick(f.button_of(u"Gut"_s), Qt::LeftButton);
    // Still the one box from the first pick, so the second pick opened none.
    QCOMPARE(f.boxes.shown().size(), std::size_t(1));
    QCOMPARE(f.sync_shown, 1);
    QCOMPARE(f.cfg.text("server_name"), u"Gut"_s);
}

void TestServerListPage::failing_settings_write_keeps_the_new_values_in_memory()
{
    Fixture f(sample_directory(), parse(R"({"modlist_url": "http://127.0.0.1:1/old.xml"})"));
    // Writing fails this way for any user, whereas missing write rights would not stop a run as
    // root.
    QVERIFY(QDir().mkdir(QString::fromUtf8(tillmesh::CONFIG_FILE))); // a folder where the file belongs
    QTest::mouseClick(f.button_of(u"Agrar Team"_s), Qt::LeftButton);

    QCOMPARE(f.boxes.shown().size(), std::size_t(1));
    QVERIFY2(f.boxes.shown()[0].text.contains(QString::fromUtf8(tillmesh::CONFIG_FILE)),
             qPrintable(f.boxes.shown()[0].text));
    // Both values are set in memory before the file is written, and a failed write does not take
    // them back.
    QCOMPARE(f.cfg.text("modlist_url"), u"http://127.0.0.1:1/c.xml"_s);
    QCOMPARE(f.cfg.text("server_name"), u"Agrar Team"_s);
    // The hook, the log line and the switch to sync come after the write, so none of them happens
    // once it has failed.
    QVERIFY(f.hooks.servers().isEmpty());
    QVERIFY(f.logbox.lines().isEmpty());
    QCOMPARE(f.sync_shown, 0);
}

TILLMESH_TEST_MAIN(TestServerListPage)
#include "test_serverlist_page.moc"
