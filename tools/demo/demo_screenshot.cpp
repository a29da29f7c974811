// demo_screenshot <out.png> --cache <folder> [--en] [--during | --servers]: a whole demo run in the
// window on the offscreen platform, grabbed when it is over (with --during: while the map
// downloads; with --servers: the server list page before the sync, once both saved servers' feeds
// have answered). It prepares a demo in a temporary folder, serves it
// paced as tools/dev.sh demo does, starts the window there as the program starts, presses Start
// once the start-up check is done, answers the backup question with yes and saves the window's
// own grab after the run has logged its end.

#include "demo_folder.h"
#include "mod_server.h"

#include "core/text_table.h"
#include "server/directory.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/my_servers_section.h"
#include "ui/qt_translations.h"
#include "ui/saved_server_card.h"
#include "ui/serverlist_page.h"
#include "ui/start.h"
#include "ui/startup_check.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <exception>

using namespace Qt::StringLiterals;
using namespace tillmesh;

namespace {

constexpr int RUN_LIMIT_MS = 10 * 60 * 1000; // generous: a busy machine, archives made first

int fail(const QString& text)
{
    std::fprintf(stderr, "demo_screenshot: %s\n", text.toUtf8().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QStringList flags = args.mid(4);
    const bool english = flags.contains(u"--en"_s);
    const bool during = flags.contains(u"--during"_s);
    const bool servers = flags.contains(u"--servers"_s);
    if (args.size() < 4 || args[2] != u"--cache"_s || flags.size() != int(english) + int(during) + int(servers)
        || (during && servers)) {
        std::fputs("usage: demo_screenshot <out.png> --cache <folder> [--en] [--during | --servers]\n", stderr);
        return 2;
    }
    const QString out = QFileInfo(args[1]).absoluteFilePath();
    const QString cache = QFileInfo(args[3]).absoluteFilePath();
    const QString language = english ? u"en"_s : u"de"_s;

    try {
        QTemporaryDir dir;
        const demo::DemoFolders folders = demo::prepare_demo(dir.filePath(u"demo"_s), cache);
        mod_server::ModServerOptions options;
        options.server.name = QString::fromUtf8(demo::DEMO_SERVER_NAME);
        options.server.map_name = QString::fromUtf8(demo::DEMO_MAP_NAME);
        options.server.players = 3;
        options.rate_mb = 15;
        mod_server::ModServer server(folders.server, options);
        demo::write_demo_settings(folders, server.feed_url(), language);
        demo::write_demo_servers(folders, server.feed_url(), QString::fromUtf8(demo::DEMO_SERVER_NAME));
        demo::write_demo_backup_cache(folders);
        QDir::setCurrent(folders.work);

        // As start() does.
        std::optional<Json> cfg = load_settings_for_start();
        if (!cfg)
            return fail(u"the demo's settings do not load"_s);
        apply_dark_theme(app);
        install_qt_translations(app, *cfg);
        install_box_hook([](BoxKind kind, const QString& title, const QString& text) {
            std::fprintf(stderr, "box: %s | %s\n", title.toUtf8().constData(), text.toUtf8().constData());
            return kind == BoxKind::question;
        });
        auto* window = new MainWindow(*cfg, WindowOptions{directory_endpoint(), {}});
        window->show();
        init_start(directory_endpoint(), StartupCheckHooks{window->directory_receiver(), window->shared_logbox_sink()});
        if (!QTest::qWaitForWindowExposed(window))
            return fail(u"the window is not shown"_s);

        // The start-up check ends with this status; should its wording change, Start is pressed
        // after a minute anyway (the run then waits for the check's hash cache refresh).
        const QString ready = u"✅ Bereit"_s;
        if (!QTest::qWaitFor([&] { return window->status_label->text() == ready; }, 60000))
            std::fprintf(stderr, "demo_screenshot: the start-up check still shows \"%s\"\n",
                         window->status_label->text().toUtf8().constData());
        if (servers) {
            window->show_serverlist();
            MyServersSection* section = window->serverlist_page->my_servers();
            if (!QTest::qWaitFor([&] { return window->serverlist_page->has_serverlist(); }, RUN_LIMIT_MS))
                return fail(u"the directory did not arrive"_s);
            const auto answered = [&] {
                for (SavedServerCard* card : section->cards())
                    if (card->state_label()->text().isEmpty() || card->state_label()->text() == u"⏳"_s)
                        return false;
                return !section->cards().empty();
            };
            if (!QTest::qWaitFor(answered, RUN_LIMIT_MS))
                return fail(u"the saved servers' feeds did not answer"_s);
            QTest::qWait(100); // let the last repaint land
            return window->grab().save(out, "PNG") ? 0 : fail(u"cannot write "_s + out);
        }
        QTest::mouseClick(window->start_button, Qt::LeftButton);
        if (during) {
            const auto map_halfway = [&] {
                return window->logbox->toPlainText().contains(u"FS25_NordfeldMap: Download..."_s)
                    && window->mod_bar->value() >= window->mod_bar->maximum() / 2;
            };
            if (!QTest::qWaitFor(map_halfway, RUN_LIMIT_MS))
                return fail(u"the map's download was not seen"_s);
            return window->grab().save(out, "PNG") ? 0 : fail(u"cannot write "_s + out);
        }
        const QString done = t(*cfg, "sync_done");
        const auto finished = [&] {
            return window->start_button->isEnabled()
                && window->logbox->toPlainText().split(u'\n', Qt::SkipEmptyParts).endsWith(done);
        };
        if (!QTest::qWaitFor(finished, RUN_LIMIT_MS))
            return fail(u"the sync did not finish:\n"_s + window->logbox->toPlainText());
        QTest::qWait(100); // let the last repaint land
        if (!window->grab().save(out, "PNG"))
            return fail(u"cannot write "_s + out);
        std::fprintf(stderr, "%s\n", window->logbox->toPlainText().toUtf8().constData());
        return 0;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}
