// Grabs the main window offscreen into a PNG in a realistic state: a few log lines, both bars
// part-way. Usage: window_screenshot <out.png> [de|en] [sync|settings|serverlist|loading|status|box]
// ("loading": the server list before the directory has arrived; "status": a long status text).

#include "loopback_server.h"

#include "core/seam.h"
#include "support/working_folder.h"
#include "ui/main_window.h"
#include "ui/qt_seam.h"
#include "ui/qt_translations.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace tillmesh;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fputs("usage: window_screenshot <out.png> [de|en] [sync|settings|serverlist|loading|status|box]\n",
                   stderr);
        return 2;
    }
    const QString out = QFileInfo(args[1]).absoluteFilePath();
    const std::string language = args.size() > 2 ? args[2].toStdString() : "de";
    const QString page = args.size() > 3 ? args[3] : u"sync"_s;

    QTemporaryDir dir;
    tillmesh::test::WorkingFolder work(dir.path());
    const Json cfg{{"ls25_folder", "C:/Users/Spieler/Documents/My Games/FarmingSimulator2025"},
                   {"modlist_url", "http://127.0.0.1:8080/mods/modList.xml"},
                   {"language", language}};
    apply_dark_theme(app);
    install_qt_translations(app, cfg);

    // A small directory for the server list page, also on a loopback HTTPS server for the
    // settings page's lookup.
    loopback::LoopbackServer directory(loopback::LoopbackServer::Https);
    loopback::trust_test_ca();
    Json servers = Json::array({
        {{"id", 1042},
         {"name", "Hof Süd 🚜 – Mehrspieler mit Saisons und Courseplay"},
         {"map", "Riverbend Springs"},
         {"modlist_url", "http://127.0.0.1:8080/mods/modList.xml"}},
        {{"id", 7},
         {"name", "Nordfeld Agrar"},
         {"map", "Hutan Pantai"},
         {"modlist_url", "http://127.0.0.1:8081/mods/modList.xml"}},
        {{"id", 311}, {"name", "Weizenland"}, {"modlist_url", "http://127.0.0.1:8082/mods/modList.xml"}},
    });
    for (int i = 0; i < 500; ++i)
        servers.push_back({{"id", 2000 + i},
                           {"name", "Agrar Gemeinschaft 🌾 " + std::to_string(i)},
                           {"map", i % 3 == 0 ? "Zielonka" : "Elmcreek"},
                           {"modlist_url", "http://127.0.0.1:9000/" + std::to_string(i) + ".xml"}});
    directory.route("/api/tillmesh.php",
                    loopback::Response::text(200, QByteArray::fromStdString(servers.dump()), "application/json"));
    MainWindow window(cfg, WindowOptions{directory.url(u"/api/tillmesh.php"_s), [] {}});
    LogSink& box = window.logbox_sink();
    // The log of a real run: the texts a sync writes, in the order it writes them.
    log(box, u"Server laden..."_s);
    log(box, u"Lade Hash Cache..."_s);
    log(box, u"2 nicht verwendete Mods gefunden"_s);
    log(box, u"FS25_OldTractorPack.zip: → Backup"_s);
    log(box, u"FS25_TestMap.zip: → Backup"_s);
    log(box, u"FS25_AutoDrive: Download..."_s);
    log(box, u"FS25_Courseplay: Download..."_s);
    set_server(u"Hof Süd 🚜 – Mehrspieler mit Saisons und Courseplay"_s);
    if (page == u"status"_s)
        set_status(u"Fehler: C:/Users/Spieler/Documents/My Games/FarmingSimulator2025/mods/FS25_CoursePlay_Ultimate_"
                   "Edition.zip konnte nicht zum Hashen gelesen werden: Zugriff verweigert"_s,
                   u"red"_s);
    else
        set_status(u"✅ Bereit"_s, u"lightgreen"_s);
    if (page != u"loading"_s) // the directory as the start-up check hands it on
        window.directory_receiver()(std::make_shared<const Json>(servers));
    BarView(window.ui_queue(), window.mod_bar).set(0.62);
    BarView(window.ui_queue(), window.total_bar).set(0.5);
    LabelView(window.ui_queue(), window.download_status_label).set_text(u"12.4/20.0 MB (62.0%) • 8.3 MB/s"_s);
    if (page == u"settings"_s)
        window.show_settings();
    else if (page == u"serverlist"_s || page == u"loading"_s)
        window.show_serverlist();

    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    if (page == u"box"_s) {
        // The backup question as a sync run asks it, with Qt's own button texts.
        QMessageBox question(QMessageBox::Question, u"Cleanup"_s,
                             u"3 Mods sind nicht auf dem Server.\nIn Backup verschieben?"_s,
                             QMessageBox::Yes | QMessageBox::No, &window);
        question.show();
        if (!QTest::qWaitForWindowExposed(&question))
            return 1;
        QTest::qWait(50);
        return question.grab().save(out, "PNG") ? 0 : 1;
    }
    QTest::qWait(50);
    if (page == u"status"_s) {
        // The status line's tooltip with the whole text, over the window, as the screen shows it.
        QToolTip::showText(window.status_label->mapToGlobal(window.status_label->rect().center()),
                           window.status_label->toolTip(), window.status_label);
        QTest::qWait(300);
        if (!QGuiApplication::primaryScreen()->grabWindow(0).save(out, "PNG"))
            return 1;
        return 0;
    }
    if (!window.grab().save(out, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", out.toUtf8().constData());
        return 1;
    }
    return 0;
}
