// The refresh of an unchanged folder through the real window: the re-hash a settings save starts
// (run_hash on a worker: its statuses, "🔄 Hashing Cache... (i/N)" for every archive, and its
// log lines go through the window's queue into the sidebar and the log box), timed from the
// worker's start until the window has drawn the final status. Also how often the status line was
// drawn, and when the worker itself ended. The folder comes from `bench_inventory make <dir> <count>` (archives in <dir>/mods, the
// matching cache in <dir>). With "cold" the cache file is removed before each run, so every
// archive is hashed (bench/ui/run.sh also drops the archives from the page cache first).
//   bench_window_refresh <dir> <runs> [cold]

#include "core/text_table.h"
#include "core/worker.h"
#include "ui/main_window.h"
#include "ui/settings_page.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace tillmesh;

namespace {

// Counts the paint events of the status line and keeps the text it drew last.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QLabel* label) : label_(label) { label->installEventFilter(this); }
    int paints = 0;
    QString drawn;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == label_ && event->type() == QEvent::Paint) {
            ++paints;
            drawn = label_->text();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel* label_;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: bench_window_refresh <dir> <runs> [cold]\n", stderr);
        return 2;
    }
    const QString dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const int runs = std::max(1, std::atoi(argv[2]));
    const bool cold = argc > 3 && std::strcmp(argv[3], "cold") == 0;
    QDir::setCurrent(dir);
    apply_dark_theme(app);

    const Json cfg{{"ls25_folder", dir.toStdString()}, {"language", "de"}};
    // No directory service: the window's start asks none, and this run makes no save.
    MainWindow window(cfg, WindowOptions{u"https://127.0.0.1:9/api/tillmesh.php"_s, [] {}});
    window.show();
    while (window.windowHandle() == nullptr || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    PaintCounter counter(window.status_label);
    const QString done = t(cfg, "hashing_done");

    for (int run = 0; run < runs; ++run) {
        if (cold)
            QFile::remove(u"mod_hash_cache.json"_s);
        window.status_label->show_status(t(cfg, "ready"), u"lightgreen"_s);
        QCoreApplication::processEvents();
        counter.paints = 0;
        QElapsedTimer timer;
        timer.start();
        std::atomic<qint64> worker_ns{0};
        start_worker([&window, &worker_ns, &timer, dir, cfg] {
            run_hash(dir, window.logbox_sink(), cfg);
            worker_ns = timer.nsecsElapsed();
        });
        // Until everything the worker posted is applied and its final status drawn.
        while (!(counter.drawn == done && window.ui_queue()->pending() == 0))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        wait_for_workers();
        std::printf("RESULT window seconds=%.6f worker_seconds=%.6f status_paints=%d\n", seconds,
                    double(worker_ns.load()) / 1e9, counter.paints);
        std::fflush(stdout);
    }
    return 0;
}
