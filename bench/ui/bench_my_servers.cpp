// "⭐ Meine Server" with 50 saved servers, 10 of which hold their answer for 10 s (every fifth in
// the list): the time from showing the page until it is painted, and for every live card the time
// until it shows its feed, since the page was shown and since its request reached the server. Two
// rounds: the first one after the start (nothing known of the servers yet) and the next one, which
// asks the servers that answered quickly first. As the reference in the same run, curl fetches the
// 40 live feeds four at a time (--parallel --parallel-max 4).
//   bench_my_servers [<page.png>]     (with a file: the page is grabbed into it after the rounds)

#include "core/json_file.h"
#include "core/saved_servers.h"
#include "core/seam.h"
#include "core/settings.h"
#include "inventory/hash_cache.h"
#include "loopback_server.h"
#include "ui/my_servers_section.h"
#include "ui/page_context.h"
#include "ui/saved_server_card.h"
#include "ui/serverlist_page.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;
using namespace tillmesh;

namespace {

constexpr int SERVERS = 50;
constexpr int HOLD_MS = 10000;
constexpr int MODS = 120;

QString hash_of(int mod)
{
    return QString::number(0x10000000 + mod, 16).repeated(4);
}

QByteArray feed(int server)
{
    QByteArray document;
    QXmlStreamWriter xml(&document);
    xml.writeStartDocument();
    xml.writeStartElement(u"Server"_s);
    xml.writeAttribute(u"name"_s, u"Hof %1"_s.arg(server));
    xml.writeAttribute(u"mapName"_s, u"Riverbend Springs"_s);
    xml.writeStartElement(u"Slots"_s);
    xml.writeAttribute(u"capacity"_s, u"16"_s);
    xml.writeAttribute(u"numUsed"_s, QString::number(server % 17));
    xml.writeEndElement();
    xml.writeStartElement(u"Mods"_s);
    for (int mod = 0; mod < MODS; ++mod) {
        xml.writeStartElement(u"Mod"_s);
        xml.writeAttribute(u"name"_s, u"FS25_Mod%1"_s.arg(mod + server % 7));
        xml.writeAttribute(u"hash"_s, hash_of(mod));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return document;
}

bool held(int server)
{
    return server % 5 == 0;
}

double ms(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

struct Figures {
    double first = 0, median = 0, last = 0, worst_lag = 0, held_last = 0;
};

// Shows or refreshes, then watches every card until each live one shows its feed and every held
// one has answered.
Figures watch(MyServersSection& section, const std::vector<QString>& urls, std::vector<double>& arrived,
              std::mutex& arrived_mutex, const QElapsedTimer& clock, double since)
{
    std::vector<double> filled(urls.size(), -1);
    while (true) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        bool all = true;
        for (std::size_t i = 0; i < urls.size(); ++i) {
            if (filled[i] >= 0)
                continue;
            const QString state = section.card_of(urls[i])->state_label()->text();
            if (!state.isEmpty() && state != u"⏳"_s)
                filled[i] = ms(clock);
            else
                all = false;
        }
        if (all)
            break;
    }
    Figures figures;
    std::vector<double> live;
    std::lock_guard lock(arrived_mutex);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (held(int(i))) {
            figures.held_last = std::max(figures.held_last, filled[i] - since);
            continue;
        }
        live.push_back(filled[i] - since);
        figures.worst_lag = std::max(figures.worst_lag, filled[i] - arrived[i]);
    }
    std::sort(live.begin(), live.end());
    figures.first = live.front();
    figures.median = live[live.size() / 2];
    figures.last = live.back();
    return figures;
}

void print(const char* what, const Figures& f)
{
    std::printf("%-34s live cards filled after %7.1f / %7.1f / %7.1f ms (first / median / last), "
                "at most %5.1f ms after their request reached the server; held ones after %7.1f ms\n",
                what, f.first, f.median, f.last, f.worst_lag, f.held_last);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    apply_dark_theme(app);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    Json cache = Json::object();
    for (int mod = 0; mod < MODS; mod += 2)
        cache["FS25_Mod" + std::to_string(mod)] = make_hash_cache_entry(hash_of(mod), 1000, 1.5);
    save_json(QString::fromLatin1(HASH_CACHE_FILE), cache);

    // One server answers the live feeds at once, another holds its feeds for HOLD_MS.
    loopback::LoopbackServer live;
    loopback::LoopbackServer holding;
    QElapsedTimer clock;
    std::mutex arrived_mutex;
    std::vector<double> arrived(SERVERS, -1);
    std::vector<QString> urls;
    Json servers = Json::object();
    for (int i = 0; i < SERVERS; ++i) {
        const QByteArray path = "/feed/" + QByteArray::number(i) + ".xml";
        if (held(i)) {
            loopback::Response answer = loopback::Response::text(200, feed(i), "text/xml");
            answer.stall_before_ms = HOLD_MS;
            holding.route(path, answer);
            urls.push_back(holding.url(QString::fromLatin1(path)));
        } else {
            const QByteArray body = feed(i);
            live.route(path, [&, i, body](const loopback::Request&) {
                {
                    std::lock_guard lock(arrived_mutex);
                    arrived[std::size_t(i)] = ms(clock);
                }
                return loopback::Response::text(200, body, "text/xml");
            });
            urls.push_back(live.url(QString::fromLatin1(path)));
        }
        add_saved_server(servers, urls.back(), u"Hof %1"_s.arg(i));
    }
    save_saved_servers(servers);

    Settings cfg;
    DummyGUI logbox;
    PageContext ctx{cfg, logbox, [] {}, [](const QString&) {}, [] {}, {}};
    QWidget frame;
    frame.resize(1300, 700);
    auto* page = new ServerListPage(&frame, ctx, Json::array());
    MyServersSection& section = *page->my_servers();

    clock.start();
    frame.show();
    QCoreApplication::processEvents();
    frame.repaint();
    const double shown = ms(clock);
    std::printf("%d saved servers, %d holding %d s: page shown and painted after %.1f ms\n", SERVERS, SERVERS / 5,
                HOLD_MS / 1000, shown);
    print("first round (nothing known yet):", watch(section, urls, arrived, arrived_mutex, clock, 0));
    std::fflush(stdout);

    // Hidden and shown again, as when the user comes back to the page: the next round starts then.
    frame.hide();
    QCoreApplication::processEvents();
    const double again = ms(clock);
    frame.show();
    QCoreApplication::processEvents();
    frame.repaint();
    std::printf("shown again: painted after %.1f ms\n", ms(clock) - again);
    print("next round (quick servers first):", watch(section, urls, arrived, arrived_mutex, clock, again));

    if (argc > 1)
        frame.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");

    // The reference: curl, four at a time, the live feeds only.
    QStringList curl_args{u"--silent"_s, u"--parallel"_s, u"--parallel-max"_s, u"4"_s};
    for (int i = 0; i < SERVERS; ++i)
        if (!held(i))
            curl_args << u"-o"_s << u"/dev/null"_s << urls[std::size_t(i)];
    QProcess curl;
    QElapsedTimer curl_clock;
    curl_clock.start();
    curl.start(u"curl"_s, curl_args);
    if (curl.waitForFinished(60000) && curl.exitCode() == 0)
        std::printf("curl --parallel-max 4, the 40 live feeds: %.1f ms\n", ms(curl_clock));
    else
        std::printf("curl did not run: %s\n", curl.errorString().toUtf8().constData());
    std::fflush(stdout);
    std::_Exit(0); // as main() does: no static destructor under a worker
}
