// The window's posters: status line, server label, log box, bars, download label and the yes/no
// question, called from worker threads and applied on the UI thread in the order issued.

#include "core/seam.h"
#include "support/event_wait.h"
#include "support/network.h"
#include "support/recording.h"
#include "support/test_main.h"
#include "support/wine.h"
#include "ui/main_window.h"
#include "ui/qt_seam.h"
#include "ui/ui_queue.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <atomic>
#include <map>
#include <thread>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

namespace {

// Removes one line break at the end, so "a\nb\n" gives two lines. An empty text is handled apart
// because split would return a list with one empty string, which would count as a line.
QStringList log_lines(const QPlainTextEdit* box)
{
    QString text = box->toPlainText();
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList{} : text.split(u'\n');
}

} // namespace

// Each test gets a new window. Changes made by a worker wait in the window's queue until the event
// loop runs or the UI thread makes a change itself, so a test can join a worker and still inspect
// what is pending.
class PostersTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MainWindow> window_;

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so no text, colour or queued
    // change carries over.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        // Set before the window is built, so relative paths used from then on resolve inside the
        // temporary folder.
        QVERIFY(QDir::setCurrent(dir_->path()));
        window_ = std::make_unique<MainWindow>(Json::object(), WindowOptions{refused_directory_url(), [] {}});
    }

    // The order matters: the window goes while its folder still exists, and the process leaves the
    // folder before it is deleted, since Windows refuses to remove a current directory.
    void cleanup()
    {
        window_.reset();
        QDir::setCurrent(QDir::tempPath());
        dir_.reset();
    }

    void many_threads_arrive_complete_and_in_order()
    {
        constexpr int THREADS = 6;
        constexpr int CALLS = 300;
        // The sink is fetched once on the UI thread, and all workers write through this one
        // reference.
        LogSink& sink = window_->logbox_sink();
        std::vector<std::thread> threads;
        for (int k = 0; k < THREADS; ++k) {
            threads.emplace_back([k, &sink] {
                for (int i = 0; i < CALLS; ++i) {
                    // Thread number and counter make each line checkable: "T2 17" is the
                    // eighteenth call of thread 2.
                    const QString text = u"T%1 %2"_s.arg(k).arg(i);
                    log(sink, text, u"red"_s);
                    set_status(text, u"orange"_s);
                    set_server(text);
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        // A second set_status right after a first one wins.
        std::thread([] {
            set_status(u"erste"_s, u"orange"_s);
            set_status(u"zweite"_s, u"red"_s);
        }).join();

        // This status was issued last, after all workers were joined. Once it shows, everything
        // queued before it has been applied too, so the log below can be read without another
        // wait.
        QTRY_COMPARE_WITH_TIMEOUT(window_->status_label->text(), u"zweite"_s, EVENT_TIMEOUT_MS);
        QCOMPARE(window_->status_label->palette().color(QPalette::WindowText), QColor(u"red"_s));

        const QStringList lines = log_lines(window_->logbox);
        QCOMPARE(lines.size(), THREADS * CALLS);
        // Lines of different threads may mix freely, but each thread's own counters must rise from
        // 0 without a gap. next[k] holds the counter expected from thread k.
        std::vector<int> next(THREADS, 0);
        for (const QString& line : lines) {
            // Without its first letter "T3 17" becomes "3 17", which splits into thread 3 and
            // counter 17. Any other number of parts means that two lines ran together.
            const QStringList parts = line.mid(1).split(u' ');
            QCOMPARE(parts.size(), 2);
            const int k = parts[0].toInt();
            QCOMPARE(parts[1].toInt(), next[k]);
            ++next[k];
        }
        // The log box keeps every line and scrolls to the end.
        QCOMPARE(window_->logbox->document()->blockCount(), THREADS * CALLS + 1);
        // Which thread set the label last is open, so only the common first letter can be checked.
        QVERIFY(window_->server_label->text().startsWith(u'T'));
    }

    void a_ui_thread_change_follows_the_queued_ones()
    {
        // The join makes sure that both changes are queued before the UI thread goes on. No event
        // loop runs in between, so they are still waiting.
        std::thread([&] {
            log(window_->logbox_sink(), u"vom Worker"_s);
            set_status(u"Worker"_s, u"orange"_s);
        }).join();
        // Nothing has been applied yet; the UI thread's own change comes after the worker's.
        log(window_->logbox_sink(), u"vom UI-Thread"_s);
        // Holds with no wait: a call on the UI thread first applies what is queued and then its
        // own change, before it returns.
        QCOMPARE(log_lines(window_->logbox), (QStringList{u"vom Worker"_s, u"vom UI-Thread"_s}));
        set_status(u"UI"_s, u"lightgreen"_s);
        QCOMPARE(window_->status_label->text(), u"UI"_s);
        // Gives a leftover worker status the chance to overwrite the newer text, which must not
        // happen.
        QCoreApplication::processEvents();
        QCOMPARE(window_->status_label->text(), u"UI"_s);
    }

    void the_log_box_follows_its_end()
    {
        window_->show();
        // The scroll range depends on the laid-out size of the box, so the window has to be on
        // screen first.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        std::thread([&] {
            for (int i = 0; i < 200; ++i)
                log(window_->logbox_sink(), u"Zeile %1"_s.arg(i));
        }).join();
        QTRY_COMPARE_WITH_TIMEOUT(log_lines(window_->logbox).size(), 200, EVENT_TIMEOUT_MS);
        const QScrollBar* bar = window_->logbox->verticalScrollBar();
        // Without this check the next one could pass with 0 equal to 0 in a box that does not
        // scroll at all.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void a_colour_has_no_effect_on_log_lines()
    {
        log(window_->logbox_sink(), u"rot"_s, u"red"_s);
        log(window_->logbox_sink(), u"grün"_s, u"green"_s);
        QCOMPARE(window_->logbox->toPlainText(), u"rot\ngrün\n"_s);
        // The first block is the "rot" line. It must carry no foreground colour, although "red"
        // was passed with it.
        const QTextCharFormat first = window_->logbox->document()->begin().charFormat();
        QVERIFY(!first.hasProperty(QTextFormat::ForegroundBrush));
    }

    void bars_and_download_label_follow_a_worker()
    {
        BarView mod_bar(window_->ui_queue(), window_->mod_bar);
        BarView total_bar(window_->ui_queue(), window_->total_bar);
        LabelView label(window_->ui_queue(), window_->download_status_label);
        // Each widget gets a value that the last one replaces, except the total bar, whose 1.7
        // lies outside the range from 0 to 1.
        std::thread([&] {
            mod_bar.set(0.25);
            mod_bar.set(0.5);
            total_bar.set(1.7);
            label.set_text(u"a: Download..."_s);
            label.set_text(u"b: 1.0 / 2.0 MB"_s);
        }).join();
        // The label text was issued last, so once it shows, both bars have their final values as
        // well.
        QTRY_COMPARE_WITH_TIMEOUT(window_->download_status_label->text(), u"b: 1.0 / 2.0 MB"_s, EVENT_TIMEOUT_MS);
        QCOMPARE(window_->mod_bar->value(), BAR_STEPS / 2);
        QCOMPARE(window_->total_bar->value(), BAR_STEPS); // held at the end of the range
        // Called on the UI thread, so it is applied at once and the bar can be read on the next
        // line. The negative value is held at 0.
        total_bar.set(-3.0);
        QCOMPARE(window_->total_bar->value(), 0);
    }

    void the_question_is_asked_on_the_ui_thread()
    {
        RecordingBoxes boxes(true);
        BoxQuestion question(window_->ui_queue(), window_.get());
        // -1 stands for no answer yet. The worker writes the value while the UI thread polls it,
        // hence the atomic.
        std::atomic<int> answer = -1;
        std::thread worker([&] {
            log(window_->logbox_sink(), u"vor der Frage"_s);
            answer = question.ask(u"Cleanup"_s, u"2 Mods sind nicht auf dem Server."_s) ? 1 : 0;
        });
        // ask blocks the worker until the UI thread has answered, so the event loop must run here
        // before the join. Joining first would leave both threads waiting for each other.
        QTRY_COMPARE_WITH_TIMEOUT(answer.load(), 1, EVENT_TIMEOUT_MS);
        worker.join();
        const auto shown = boxes.shown();
        QCOMPARE(shown.size(), 1u);
        QCOMPARE(shown[0].kind, BoxKind::question);
        QCOMPARE(shown[0].title, u"Cleanup"_s);
        QVERIFY(shown[0].on_ui_thread);
        // The line logged before the question was in the box before it was asked.
        QCOMPARE(log_lines(window_->logbox), QStringList{u"vor der Frage"_s});
    }

    void a_real_yes_no_box_answers_the_worker_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("answer");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
    }

    // Uses a real modal box instead of a recorded one, to show that the clicked button comes back
    // to the worker as the right answer.
    void a_real_yes_no_box_answers_the_worker()
    {
        QFETCH(int, button);
        QFETCH(bool, answer);
        BoxQuestion question(window_->ui_queue(), window_.get());
        QString asked;
        QTimer closer;
        closer.setInterval(20);
        // The box runs an event loop of its own, in which this timer keeps firing. Until the box
        // is open, the cast gives null and the timer simply tries again 20 ms later.
        connect(&closer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            asked = box->text();
            // Clicking a standard button closes the box, which lets ask return in the worker.
            box->button(static_cast<QMessageBox::StandardButton>(button))->click();
        });
        closer.start();
        std::atomic<int> result = -1;
        std::thread worker([&] { result = question.ask(u"Cleanup"_s, u"Verschieben?"_s) ? 1 : 0; });
        QTRY_VERIFY_WITH_TIMEOUT(result.load() != -1, EVENT_TIMEOUT_MS);
        worker.join();
        QCOMPARE(result.load() == 1, answer);
        QCOMPARE(asked, u"Verschieben?"_s);
    }

    // Qt's own colour names follow SVG, where gray is #808080 and green is #008000. The rows for
    // these two would fail if names went straight to QColor.
    void status_colours_are_x11_colours_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("rgb");
        QTest::newRow("gray is X11's light gray") << u"gray"_s << u"#bebebe"_s;
        QTest::newRow("grey spelling") << u"Grey"_s << u"#bebebe"_s;
        QTest::newRow("green is X11's bright green") << u"green"_s << u"#00ff00"_s;
        QTest::newRow("lightgreen") << u"lightgreen"_s << u"#90ee90"_s;
        QTest::newRow("X11 spelling with a blank") << u"light green"_s << u"#90ee90"_s;
        QTest::newRow("orange") << u"orange"_s << u"#ffa500"_s;
        QTest::newRow("red") << u"red"_s << u"#ff0000"_s;
        QTest::newRow("white") << u"white"_s << u"#ffffff"_s;
        QTest::newRow("hex") << u"#aa2222"_s << u"#aa2222"_s;
    }

    void status_colours_are_x11_colours()
    {
        QFETCH(QString, name);
        QFETCH(QString, rgb);
        set_status(u"Farbe"_s, name);
        QTRY_COMPARE_WITH_TIMEOUT(window_->status_label->text(), u"Farbe"_s, EVENT_TIMEOUT_MS);
        // name() gives the colour as "#rrggbb" in lower case, so spellings such as "Grey" and
        // "light green" can be compared with one expected value.
        QCOMPARE(window_->status_label->palette().color(QPalette::WindowText).name(), rgb);

        // An unknown name leaves the colour as it was.
        set_status(u"unbekannt"_s, u"no such colour"_s);
        QTRY_COMPARE_WITH_TIMEOUT(window_->status_label->text(), u"unbekannt"_s, EVENT_TIMEOUT_MS);
        QCOMPARE(window_->status_label->palette().color(QPalette::WindowText).name(), rgb);
    }

    // Each row gives the number of lines expected on screen and whether the text is cut. The file
    // name in the long path has no blank, so it also tests text without a natural place to break.
    void long_status_wraps_in_the_sidebar_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("elided");
        const QString path = u"C:/Users/Spieler/Documents/My Games/FarmingSimulator2025/mods/"
                             "FS25_SehrLangerModName_MitVielenTeilen_UndNochMehrText_Version_1_0_0_0.zip"_s;
        QTest::newRow("short") << u"✅ Bereit"_s << 1 << false;
        QTest::newRow("two lines") << u"🔄 Hashing Cache... (1234/5678) läuft noch"_s << 2 << false;
        QTest::newRow("line break kept") << u"Fehler:\nkurz"_s << 2 << false;
        QTest::newRow("long error with a path")
            << u"Fehler: "_s + path + u" konnte nicht zum Hashen gelesen werden: Zugriff verweigert"_s << 3 << true;
    }

    void long_status_wraps_in_the_sidebar()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(bool, elided);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        set_status(text, u"red"_s);
        StatusLine* status = window_->status_label;
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), text, EVENT_TIMEOUT_MS); // the whole text, also when cut on screen
        // shown() tells how the text was laid out, while text() keeps the full string. Both are
        // needed to check a cut status.
        const WrappedText& shown = status->shown();
        QCOMPARE(int(shown.lines.size()), lines);
        QCOMPARE(shown.elided, elided);
        // The tooltip is the way to read a cut text in full, and it stays empty when everything is
        // visible.
        QCOMPARE(status->toolTip(), elided ? text : QString());
        // Every line fits the sidebar, and the label is tall enough for all of them.
        QVERIFY(status->geometry().right() < window_->sidebar_frame->width());
        const QFontMetrics metrics(status->font());
        for (const QString& line : shown.lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= status->contentsRect().width(), qPrintable(line));
        QCoreApplication::processEvents(); // the sidebar's layout takes the new height
        QVERIFY(status->height() >= lines * metrics.lineSpacing());
        // What is shown is the text from its start; a cut line ends in "…".
        QString joined = shown.lines.join(QString());
        // The ellipsis is not part of the original text, so it is taken off before the comparison.
        if (elided) {
            QVERIFY(joined.endsWith(u'…'));
            joined.chop(1);
        }
        // Wrapping may drop the blank or line break at which it breaks, so both sides are compared
        // without them.
        QString plain = text;
        plain.remove(u' ').remove(u'\n');
        QVERIFY2(plain.startsWith(joined.remove(u' ')), qPrintable(joined));
        // startsWith alone would also accept a text that lost its end. With equal lengths, the two
        // are the same. joined has already lost its blanks in the check above, which changes it in
        // place.
        if (!elided)
            QCOMPARE(joined.size(), plain.size());
    }

    // A drain that also took changes arriving while it runs could go on for as long as workers
    // keep posting. The test queues changes from inside other changes to see where each of them
    // ends up.
    void a_drain_applies_only_what_was_queued_when_it_began()
    {
        auto queue = window_->ui_queue();
        QStringList applied;
        // Issued from another thread, as a worker does; joined, so it is queued on return.
        const auto post_from_worker = [&](const QString& name, std::function<void()> also = {}) {
            // run queues a change when called from another thread but applies it directly on the
            // UI thread, so a real thread is needed here.
            std::thread worker([&, name, also] {
                queue->run([&applied, name, also] {
                    applied.append(name);
                    if (also)
                        also();
                });
            });
            // When this is called from within a change, the UI thread waits here in the middle of
            // a drain. That works only if the drain holds no lock that run needs.
            worker.join();
        };
        // "a" queues "late" while the drain is under way.
        post_from_worker(u"a"_s, [&] { post_from_worker(u"late"_s); });
        post_from_worker(u"b"_s);
        // "a" and "b" were waiting when the drain began. "late" arrives while "a" is applied and
        // stays behind as the one pending change.
        queue->drain();
        QCOMPARE(applied, (QStringList{u"a"_s, u"b"_s}));
        QCOMPARE(queue->pending(), std::size_t(1));
        // A change made on the UI thread still never overtakes one issued before it.
        queue->run([&] { applied.append(u"ui"_s); });
        // The direct call first applied the leftover "late" and then itself.
        QCOMPARE(applied, (QStringList{u"a"_s, u"b"_s, u"late"_s, u"ui"_s}));

        // Left over: it comes with the next turn of the event loop, without being asked for.
        post_from_worker(u"c"_s, [&] { post_from_worker(u"next turn"_s); });
        // Four names are already recorded, so "c" and "next turn" make six. The test calls no
        // drain here; the event loop has to bring both.
        QTRY_COMPARE_WITH_TIMEOUT(applied.size(), 6, EVENT_TIMEOUT_MS);
        QCOMPARE(applied.mid(4), (QStringList{u"c"_s, u"next turn"_s}));
        QCOMPARE(queue->pending(), std::size_t(0));
    }

    void values_coalesce_but_never_cross_other_changes_data()
    {
        // Issued in this order by one worker: s<k> a status, b<k> a bar value (each the whole state
        // of its widget), L<k> a log line; then one drain.
        QTest::addColumn<QString>("issued");
        // The names expected to be applied, in order, with the replaced values missing.
        QTest::addColumn<QString>("applied");
        QTest::newRow("latest value wins") << u"s1 s2 s3"_s << u"s3"_s;
        QTest::newRow("never across a log line") << u"s1 L1 s2"_s << u"s1 L1 s2"_s;
        // A newer value takes the place of the waiting one for the same widget, and values of
        // other widgets in between do not prevent that.
        QTest::newRow("each widget its own latest") << u"s1 b1 s2 b2"_s << u"s2 b2"_s;
        QTest::newRow("log lines all kept, in order") << u"L1 L2 s1 L3"_s << u"L1 L2 s1 L3"_s;
        // s2 replaces s1, but s3 cannot replace s2 across L2. s4 then takes the place of s3, ahead
        // of b1. b2 comes after L3, so b1 stays and both bar values are applied.
        QTest::newRow("mixed") << u"L1 s1 s2 L2 s3 b1 s4 L3 b2"_s << u"L1 s2 L2 s4 b1 L3 b2"_s;
    }

    void values_coalesce_but_never_cross_other_changes()
    {
        QFETCH(QString, issued);
        QFETCH(QString, applied);
        auto queue = window_->ui_queue();
        // Only the addresses of these two integers matter: run_latest uses them to tell which
        // waiting value a new one replaces.
        int status_target = 0;
        int bar_target = 0;
        QStringList seen;
        const auto issue = [&](const QString& name) {
            // The name is copied because the change runs later, during the drain, when the
            // caller's string may be gone.
            const auto record = [&seen, name] { seen.append(name); };
            if (name.startsWith(u's'))
                queue->run_latest(&status_target, record);
            else if (name.startsWith(u'b'))
                queue->run_latest(&bar_target, record);
            else
                queue->run(record);
        };
        // Issued from a worker so that everything is queued; on the UI thread each change would be
        // applied at once and nothing could be merged.
        std::thread([&] {
            for (const QString& name : issued.split(u' '))
                issue(name);
        }).join();
        queue->drain();
        QCOMPARE(seen.join(u' '), applied);
        QCOMPARE(queue->pending(), std::size_t(0));

        // Applied values are gone from the queue: the next one waits anew and is applied.
        std::thread([&] { issue(u"s9"_s); }).join();
        // If the queue still remembered the applied s entry as waiting, the new value would be
        // merged into it and lost.
        QCOMPARE(queue->pending(), std::size_t(1));
        queue->drain();
        QCOMPARE(seen.last(), u"s9"_s);
    }

    // Counts real paint events rather than applied changes, because a flood of worker updates must
    // not cost one repaint each.
    void many_updates_are_drawn_once()
    {
        // What each paint of a widget showed.
        struct Drawn : QObject {
            std::map<QObject*, QStringList> shown;
            // Runs before the widget handles the event, so the recorded text or value is the one
            // about to be drawn. Returning false lets the widget paint as usual.
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Paint) {
                    if (auto* label = qobject_cast<QLabel*>(watched))
                        shown[watched].append(label->text());
                    else if (auto* bar = qobject_cast<QProgressBar*>(watched))
                        shown[watched].append(QString::number(bar->value()));
                }
                return false;
            }
        } drawn;
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // Lets the paints caused by showing the window pass before the filters are installed, so
        // they are not counted.
        QCoreApplication::processEvents();
        // The filter object is a local that goes before the window does. Qt drops an event filter
        // when its object is destroyed, so the widgets keep no dangling pointer.
        for (QWidget* widget : std::initializer_list<QWidget*>{window_->status_label, window_->mod_bar,
                                                               window_->download_status_label, window_->server_label})
            widget->installEventFilter(&drawn);

        constexpr int UPDATES = 5000;
        BarView bar(window_->ui_queue(), window_->mod_bar);
        LabelView label(window_->ui_queue(), window_->download_status_label);
        // 5000 rounds with four widgets make 20000 changes. No log line separates them, so each
        // widget's value replaces the one before.
        std::thread([&] {
            for (int i = 1; i <= UPDATES; ++i) {
                set_status(u"🔄 Hashing Cache... (%1/%2)"_s.arg(i).arg(UPDATES), u"orange"_s);
                bar.set(double(i) / UPDATES);
                label.set_text(u"%1/%2 MB"_s.arg(i).arg(UPDATES));
                set_server(u"Server %1"_s.arg(i));
            }
        }).join();
        // One waiting change per widget: the latest.
        QCOMPARE(window_->ui_queue()->pending(), std::size_t(4));
        // The single argument fills both places of %1, giving "(5000/5000)".
        const QString last_status = u"🔄 Hashing Cache... (%1/%1)"_s.arg(UPDATES);
        QTRY_COMPARE_WITH_TIMEOUT(drawn.shown[window_->status_label].size(), 1, EVENT_TIMEOUT_MS);
        // Widgets may be painted at different times, so each one is waited for on its own before
        // its record is read.
        QTRY_VERIFY_WITH_TIMEOUT(!drawn.shown[window_->mod_bar].isEmpty(), EVENT_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!drawn.shown[window_->download_status_label].isEmpty(), EVENT_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!drawn.shown[window_->server_label].isEmpty(), EVENT_TIMEOUT_MS);
        QCOMPARE(window_->ui_queue()->pending(), std::size_t(0));
        // Only the last value of each was ever drawn: once, whatever a widget's layout asks for.
        const QStringList status_paints = drawn.shown[window_->status_label];
        QVERIFY2(std::all_of(status_paints.begin(), status_paints.end(),
                             [&](const QString& text) { return text == last_status; }),
                 qPrintable(status_paints.join(u" | "_s)));
        // The last value set is 5000 / 5000, which is 1.0 and so the full bar.
        QCOMPARE(drawn.shown[window_->mod_bar].last(), QString::number(BAR_STEPS));
        QCOMPARE(drawn.shown[window_->download_status_label].last(), u"%1/%1 MB"_s.arg(UPDATES));
        QCOMPARE(drawn.shown[window_->server_label].last(), u"Server %1"_s.arg(UPDATES));
        for (QWidget* widget :
             std::initializer_list<QWidget*>{window_->mod_bar, window_->download_status_label, window_->server_label}) {
            const QStringList& shown = drawn.shown[widget];
            // A widget may be painted twice, for example when its layout changes, but both paints
            // must show the same value: the count of the last entry has to equal the number of
            // entries.
            QVERIFY2(shown.size() <= 2 && shown.count(shown.last()) == shown.size(), qPrintable(shown.join(u", "_s)));
        }
        // Reached only when all paints showed the final text, since the check above has already
        // ruled out an older one.
        if (status_paints.size() > 1)
            TILLMESH_SKIP_UNDER_WINE(
                "the offscreen platform paints the status label once more, with the same last text");
        QCOMPARE(status_paints, QStringList{last_status});
    }

    void posting_workers_cannot_hold_the_event_loop()
    {
        // Every status change, when applied, has a worker post the next one at once: the queue is
        // never empty while the chain lasts. A drain that applied until the queue was empty would
        // run the whole chain before the event loop got a turn.
        constexpr int LINKS = 500;
        auto queue = window_->ui_queue();
        QObject context;
        // A plain int is enough: the UI thread waits in join while a worker reads it, so the two
        // do not touch it at the same time.
        int applied = 0;
        int applied_when_the_loop_turned = -1;
        // The function refers to itself by reference in order to post its next step, so it has to
        // stay alive until the whole chain has run. The wait for all links below keeps it in scope
        // on success.
        std::function<void()> link = [&] {
            ++applied;
            // The zero timer is armed by the first link and can fire only when the event loop gets
            // a turn. The value it stores shows how far the chain had come by then.
            if (applied == 1)
                QTimer::singleShot(0, &context, [&] { applied_when_the_loop_turned = applied; });
            if (applied < LINKS) {
                // Posts the status and then the next link while this link is still being applied.
                // With applied at 1 it posts "Schritt 2".
                std::thread worker([&] {
                    set_status(u"Schritt %1"_s.arg(applied + 1), u"orange"_s);
                    queue->run(link);
                });
                worker.join();
            }
        };
        std::thread first([&] { queue->run(link); });
        first.join();
        // The chain starts a thread for nearly every link, and this wait allows two minutes for it
        // instead of the usual limit.
        QTRY_COMPARE_WITH_TIMEOUT(applied, LINKS, 120000);
        // At least 1, because the first link arms the timer. A value of 500 would mean that the
        // chain had run to its end before the event loop had a turn.
        QVERIFY2(applied_when_the_loop_turned >= 1 && applied_when_the_loop_turned < LINKS,
                 qPrintable(QString::number(applied_when_the_loop_turned)));
        // The last status is posted by link 499, so its text carries the number 500.
        QTRY_COMPARE_WITH_TIMEOUT(window_->status_label->text(), u"Schritt %1"_s.arg(LINKS), EVENT_TIMEOUT_MS);
    }

    void a_question_after_the_window_has_gone_is_answered_no()
    {
        // A separate queue is created, so closing it here leaves the window's own queue untouched
        // for cleanup.
        auto queue = UiQueue::create(window_.get());
        BoxQuestion question(queue, nullptr);
        // These boxes would answer Yes. A result of 0 can therefore only come from the closed
        // queue, not from a box.
        RecordingBoxes boxes(true);
        std::atomic<int> result = -1;
        std::thread worker([&] { result = question.ask(u"Cleanup"_s, u"?"_s) ? 1 : 0; });
        // The question is queued; the window closes before the event loop could show it.
        while (queue->pending() == 0)
            std::this_thread::yield();
        // Closing must release the worker that is blocked in ask. The UI thread goes straight into
        // join without running the event loop, so otherwise the test would hang.
        queue->close();
        worker.join();
        QCOMPARE(result.load(), 0);
        // Gives a question left in the event loop the chance to appear after all, before the check
        // that no box was shown.
        QCoreApplication::processEvents();
        QVERIFY(boxes.shown().empty());
    }
};

TILLMESH_TEST_MAIN(PostersTest)
#include "test_ui_posters.moc"
