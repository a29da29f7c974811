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

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace tillmesh;

namespace {

// A window wider or taller than its screen names the widgets that ask for the most room, so that
// the text or font behind it can be found (not offscreen, whose screen is a fixed 800x800).
void name_widest_widgets(const QWidget& window)
{
    const QRect screen = window.screen()->availableGeometry();
    if ((window.width() <= screen.width() && window.height() <= screen.height())
        || QGuiApplication::platformName() == u"offscreen"_s)
        return;
    std::fprintf(stderr, "the window is %dx%d on a %dx%d screen; the widgets asking for the most room:\n",
                 window.width(), window.height(), screen.width(), screen.height());
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    std::sort(widgets.begin(), widgets.end(), [](const QWidget* a, const QWidget* b) {
        return std::max(a->minimumSizeHint().width(), a->sizeHint().width())
               > std::max(b->minimumSizeHint().width(), b->sizeHint().width());
    });
    for (const QWidget* widget : widgets.mid(0, 12)) {
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            text = button->text();
        std::fprintf(stderr, "  %s %s: size hint %dx%d, minimum %dx%d, font %s %dpx%s \"%s\"\n",
                     widget->metaObject()->className(), qPrintable(widget->objectName()),
                     widget->sizeHint().width(), widget->sizeHint().height(), widget->minimumSizeHint().width(),
                     widget->minimumSizeHint().height(), qPrintable(QFontInfo(widget->font()).family()),
                     QFontInfo(widget->font()).pixelSize(), widget->font().bold() ? " bold" : "",
                     qPrintable(text.left(60)));
    }
}

// The line edits that hold a text but show none: inside the field, no pixel differs much from
// the field's own background (a font whose lines are taller than the field drew nothing there).
QStringList fields_without_text(const QWidget& window)
{
    QStringList empty;
    for (QLineEdit* edit : window.findChildren<QLineEdit*>()) {
        if (!edit->isVisible() || edit->text().isEmpty())
            continue;
        const QImage picture = edit->grab().toImage();
        const QRect inside = picture.rect().adjusted(4, 4, -4, -4); // the picture's own pixels
        const QColor background = picture.pixelColor(inside.right() - 2, inside.center().y());
        int drawn = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                if (std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green())
                        + std::abs(pixel.blue() - background.blue())
                    > 120)
                    ++drawn;
            }
        if (drawn < 5)
            empty.append(edit->text());
    }
    return empty;
}

} // namespace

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
    name_widest_widgets(window);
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
    if (const QStringList empty = fields_without_text(window); !empty.isEmpty()) {
        std::fprintf(stderr, "these fields show none of their text: \"%s\"\n",
                     qPrintable(empty.join(u"\", \""_s)));
        return 1;
    }
    return 0;
}
