// Window start against the directory service: the time from start() until the window is shown
// (the event loop's first turn) and until the server list page holds the directory, and the
// resident memory then, for a service that holds the request for 5 s or one that answers
// <entries> entries at once. A loopback HTTPS server plays the service; the start is the same call
// main() makes.
//   bench_window_start stalled | <entries>

#include "loopback_server.h"
#include "ui/main_window.h"
#include "ui/serverlist_page.h"
#include "ui/start.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace tillmesh;

namespace {

QByteArray directory_body(int count)
{
    Json directory = Json::array();
    for (int i = 0; i < count; ++i)
        directory.push_back(Json{{"id", i},
                                 {"name", "Agrar Gemeinschaft 🌾 " + std::to_string(i)},
                                 {"map", "Elmcreek"},
                                 {"modlist_url", "http://203.0.113.1:8080/" + std::to_string(i) + ".xml"}});
    return QByteArray::fromStdString(directory.dump());
}

// Resident memory of this process in MB (Linux; 0 elsewhere).
double resident_mb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool stalled = argc > 1 && std::strcmp(argv[1], "stalled") == 0;
    const int entries = stalled ? 3 : (argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    loopback::LoopbackServer server(loopback::LoopbackServer::Https);
    loopback::trust_test_ca();
    loopback::Response answer = loopback::Response::text(200, directory_body(entries), "application/json");
    if (stalled)
        answer.stall_before_ms = 5000;
    server.route("/api/tillmesh.php", answer);

    QElapsedTimer timer;
    double shown_ms = -1;
    double list_ms = -1;
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<MainWindow*>(widget);
            if (window == nullptr || !window->isVisible())
                continue;
            shown_ms = double(timer.nsecsElapsed()) / 1e6;
            window->show_serverlist(); // the list is painted when it arrives
            auto* poll = new QTimer(window);
            QObject::connect(poll, &QTimer::timeout, window, [&, window] {
                if (!window->serverlist_page->has_serverlist())
                    return;
                list_ms = double(timer.nsecsElapsed()) / 1e6;
                window->repaint(); // painted with its list, as the user sees it
                window->close();
            });
            poll->start(1);
        }
    });
    timer.start();
    start(server.url(u"/api/tillmesh.php"_s));
    const QByteArray what = stalled ? QByteArray("held for 5 s:") : QByteArray::number(entries) + " entries:";
    std::printf("directory %-16s window shown after %8.1f ms, server list there after %8.1f ms, resident %7.1f MB\n",
                what.constData(), shown_ms, list_ms, resident_mb());
    std::fflush(stdout);
    std::_Exit(0); // as main() does: no static destructor under a worker
}
