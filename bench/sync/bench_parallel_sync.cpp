// Sync runs through the program's own run (sync()) against a loopback game server, timed.
//   bench_parallel_sync paced <folder>   9 archives of 24 MiB, every connection paced at 8 MB/s:
//                                        one round runs with "parallel_downloads" 1 and 3 (in
//                                        alternating order) and prints both times and the ratio
//   bench_parallel_sync waiting <folder> 300 archives of 64 KiB from a server that waits 30 ms
//                                        before each answer: the same two runs
//   bench_parallel_sync limit <folder>   one 1 GiB archive, unpaced, with "download_limit_mbs" 50:
//                                        the time against 1 GiB / 50 MiB/s, and the lowest and
//                                        highest rate over every 10 s window of the download
// <folder> holds the generated archives (made once, kept for the next call) and the runs' files.

#include "core/seam.h"
#include "core/settings.h"
#include "core/stop_event.h"
#include "inventory/mod_hash.h"
#include "loopback_server.h"
#include "mod_list_document.h"
#include "mod_server.h"
#include "sync/sync_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using Clock = std::chrono::steady_clock;

namespace {

constexpr qint64 MIB = 1048576;

class NullLog final : public LogSink {
public:
    void insert_end(const QString& text) override
    {
        if (text.startsWith(u"FEHLER"_s) || text.startsWith(u"Zusammenfassung"_s))
            std::fprintf(stderr, "  %s", text.toUtf8().constData());
    }
    void see_end() override {}
};
class NullLabel final : public TextLabel {
public:
    void set_text(const QString&) override {}
};
class NoQuestion final : public YesNoQuestion {
public:
    bool ask(const QString&, const QString&) override { return false; }
};
// The archive bar's values with their times (one archive at a time: its fraction).
class TimedBar final : public ProgressBar {
public:
    void set(double value) override
    {
        std::lock_guard lock(mutex);
        samples.push_back({Clock::now(), value});
    }
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, double>> samples;
};
class NullBar final : public ProgressBar {
public:
    void set(double) override {}
};

// Writes `count` archives of `size` random bytes into `folder` unless they are there already.
void make_archives(const QString& folder, const QString& prefix, int count, qint64 size)
{
    QDir().mkpath(folder);
    QByteArray block(MIB, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(u"%1%2.zip"_s.arg(prefix).arg(i, 3, 10, QChar(u'0')));
        if (QFileInfo(path).size() == size)
            continue;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the archives");
        for (qint64 left = size; left > 0; left -= MIB) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            file.write(block.constData(), std::min(left, MIB));
        }
    }
}

// A game server for the archives of `served`: the list and every archive paced or delayed.
struct Server {
    loopback::LoopbackServer server;
    Server(const QString& served, double rate_mb, int wait_ms)
    {
        const QList<mod_server::ListedMod> mods = mod_server::mods_of_folder(served);
        server.route("/mods.xml",
                     loopback::Response::text(200, mod_server::mod_list_document(mods), "application/xml"));
        server.set_fallback([served, rate_mb, wait_ms](const loopback::Request& request) {
            const QString file = mod_server::archive_file_for(
                served, QString::fromUtf8(QByteArray::fromPercentEncoding(request.path)));
            if (file.isEmpty())
                return loopback::Response::text(404, "not found\n");
            loopback::Response response = loopback::Response::file(file, "application/zip");
            response.ranges = true;
            response.stall_before_ms = wait_ms;
            if (rate_mb > 0) {
                const mod_server::Pace pace = mod_server::pace_for_rate(rate_mb);
                response.pace_bytes = pace.bytes;
                response.pace_ms = pace.ms;
            }
            return response;
        });
    }
};

// One whole sync run into an empty mods folder; its seconds.
double run_once(const QString& work, const QString& modlist_url, const QString& parallel, const QString& limit,
                ProgressBar& mod_bar)
{
    const QString game = QDir(work).filePath(u"game"_s);
    QDir(game).removeRecursively();
    QDir().mkpath(game + u"/mods"_s);
    QDir::setCurrent(work);
    QFile::remove(QDir(work).filePath(u"mod_hash_cache.json"_s));
    Json data = Json::object();
    data["ls25_folder"] = game.toStdString();
    data["modlist_url"] = modlist_url.toStdString();
    data["parallel_downloads"] = parallel.toStdString();
    data["download_limit_mbs"] = limit.toStdString();
    Settings cfg(data);
    NullLog log;
    NullBar total_bar;
    NullLabel label;
    NoQuestion question;
    const auto start = Clock::now();
    sync(cfg, SyncView{log, mod_bar, total_bar, label, question});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const qsizetype archives = QDir(game + u"/mods"_s).entryList({u"*.zip"_s}, QDir::Files).size();
    std::printf("    parallel %s, limit %s: %.3f s, %lld archives\n", parallel.toUtf8().constData(),
                limit.toUtf8().constData(), seconds, static_cast<long long>(archives));
    return seconds;
}

int side_by_side(const QString& folder, const QString& what, double rate_mb, int wait_ms, int round)
{
    const QString served = QDir(folder).filePath(what);
    Server server(served, rate_mb, wait_ms);
    NullBar bar;
    double one = 0;
    double three = 0;
    if (round % 2 == 1) {
        one = run_once(folder, server.server.url(u"/mods.xml"_s), u"1"_s, u"0"_s, bar);
        three = run_once(folder, server.server.url(u"/mods.xml"_s), u"3"_s, u"0"_s, bar);
    } else {
        three = run_once(folder, server.server.url(u"/mods.xml"_s), u"3"_s, u"0"_s, bar);
        one = run_once(folder, server.server.url(u"/mods.xml"_s), u"1"_s, u"0"_s, bar);
    }
    std::printf("RESULT one=%.4f three=%.4f ratio=%.4f\n", one, three, three / one);
    return 0;
}

int limited(const QString& folder)
{
    const QString served = QDir(folder).filePath(u"limit"_s);
    Server server(served, 0, 0);
    TimedBar bar;
    const double seconds = run_once(folder, server.server.url(u"/mods.xml"_s), u"3"_s, u"50"_s, bar);
    const double expected = 1024.0 / 50.0;
    // Bytes over every 10 s window that lies inside the download (from the first sample on).
    std::vector<std::pair<double, double>> points; // seconds since the first sample, bytes
    for (const auto& [when, fraction] : bar.samples)
        points.push_back({std::chrono::duration<double>(when - bar.samples.front().first).count(), fraction * 1024 * MIB});
    double lowest = 1e300;
    double highest = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double end = points[i].first + 10.0;
        if (end > points.back().first)
            break;
        // The bytes at `end`, between the samples around it.
        const auto after = std::lower_bound(points.begin(), points.end(), std::pair<double, double>{end, 0.0});
        const auto before = after - 1;
        const double share = (end - before->first) / std::max(after->first - before->first, 1e-9);
        const double bytes_at_end = before->second + share * (after->second - before->second);
        const double rate = (bytes_at_end - points[i].second) / 10.0 / MIB;
        lowest = std::min(lowest, rate);
        highest = std::max(highest, rate);
    }
    std::printf("RESULT seconds=%.3f expected=%.3f deviation=%.2f%% window_low=%.2f window_high=%.2f\n", seconds,
                expected, (seconds / expected - 1) * 100, lowest, highest);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_parallel_sync paced|waiting|limit <folder> [round]\n");
        return 2;
    }
    const QString folder = QDir(args[2]).absolutePath();
    const int round = args.value(3, u"1"_s).toInt();
    try {
        if (args[1] == u"paced"_s) {
            make_archives(QDir(folder).filePath(u"paced"_s), u"Paced"_s, 9, 24 * MIB);
            return side_by_side(folder, u"paced"_s, 8.0, 0, round);
        }
        if (args[1] == u"waiting"_s) {
            make_archives(QDir(folder).filePath(u"waiting"_s), u"Small"_s, 300, 64 * 1024);
            return side_by_side(folder, u"waiting"_s, 0, 30, round);
        }
        if (args[1] == u"limit"_s) {
            make_archives(QDir(folder).filePath(u"limit"_s), u"Large"_s, 1, 1024 * MIB);
            return limited(folder);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 2;
}
