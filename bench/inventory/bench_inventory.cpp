// Benchmarks of the local mod inventory; bench/inventory/run.sh runs them beside the reference
// tools and prints the ratios.
//
//   bench_inventory md5 <file> <block>      giants_md5 with the given block size; prints the hash
//   bench_inventory refresh <dir> <count>   refresh of <count> unchanged archives in <dir>/mods
//                                           against a matching cache, and the cost of one write
//   bench_inventory make <dir> <count>      <count> small archives in <dir>/mods and their cache
//   bench_inventory unchanged <dir> <runs>  refreshes of the unchanged folder <dir>/mods (working
//                                           directory <dir>): seconds of each, bytes written, whether
//                                           the cache file was replaced, peak resident memory
//   bench_inventory cold <dir> <threads>    one refresh of <dir>/mods with no cache file (removed
//                                           first), <threads> hashing threads (0: the program's choice)
//   bench_inventory fresh <dir> <threads>   the first refresh of the archives in <dir>/mods (no cache
//                                           file), and their hashing alone: the same pool of
//                                           <threads> threads hashing them in listing order, nothing
//                                           else; seconds of each and the bytes the refresh wrote
//   bench_inventory fresh-every <dir> <threads>   the same with the file written after every
//                                           archive (the refresh's clock moved on at every look)

#include "core/atomic_file.h"
#include "core/json_file.h"
#include "inventory/hash_cache.h"
#include "inventory/hash_cache_document.h"
#include "inventory/hash_pool.h"
#include "inventory/mod_hash.h"
#include "inventory/mods_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace tillmesh;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int refresh(const QString& dir, int count)
{
    const QString mods = QDir(dir).filePath(u"mods"_s);
    QDir().mkpath(mods);
    QDir::setCurrent(dir);
    for (int i = 0; i < count; ++i) {
        QFile file(archive_path(mods, u"FS25_Bench_Mod_%1.zip"_s.arg(i, 5, 10, QChar(u'0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1024, 'm')) != 1024)
            return 1;
    }
    update_hash_cache(mods); // builds the matching cache

    constexpr int RUNS = 3;
    double best = 1e300;
    for (int run = 0; run < RUNS; ++run) {
        const auto start = Clock::now();
        update_hash_cache(mods);
        best = std::min(best, seconds_since(start));
    }

    // One write's parts: assembling the file from kept entry texts after one entry changed (what
    // the refresh does after hashing an archive; unchanged archives reuse the last bytes),
    // serialising the whole document anew (what save_json does), and the atomic replacement.
    const Json cache = load_hash_cache();
    HashCacheDocument document(cache);
    const std::string first = cache.begin().key();
    const Json first_entry = cache.begin().value();
    constexpr int REPEATS = 50;
    auto start = Clock::now();
    qsizetype bytes = 0;
    for (int i = 0; i < REPEATS; ++i) {
        document.put(first, first_entry); // one entry changed: the file is assembled anew
        bytes += document.bytes().size();
    }
    const double assemble = seconds_since(start) / REPEATS;
    start = Clock::now();
    for (int i = 0; i < REPEATS; ++i)
        bytes += dump_json(cache).size();
    const double dump = seconds_since(start) / REPEATS;
    const QByteArray data = document.bytes();
    start = Clock::now();
    for (int i = 0; i < REPEATS; ++i)
        write_file_atomically(QString::fromLatin1(HASH_CACHE_FILE), data);
    const double replace = seconds_since(start) / REPEATS;

    std::printf("refresh %d unchanged archives: %.3f s (%.1f us per archive); file %lld bytes\n", count, best,
                1e6 * best / count, static_cast<long long>(data.size()));
    std::printf(
        "  one write: assemble after a change %.1f us (full dump_json %.1f us, %.0fx), atomic replace %.1f us\n",
        1e6 * assemble, 1e6 * dump, dump / assemble, 1e6 * replace);
    std::printf(
        "RESULT refresh_seconds=%.6f per_archive_us=%.3f assemble_us=%.3f dump_us=%.3f replace_us=%.3f (%lld)\n", best,
        1e6 * best / count, 1e6 * assemble, 1e6 * dump, 1e6 * replace, static_cast<long long>(bytes % 10));
    return 0;
}

// Bytes this process has handed to write() so far (Linux /proc/self/io "wchar"), -1 if unknown.
long long written_bytes()
{
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("wchar: "))
            return line.mid(7).toLongLong();
    }
    return -1;
}

// Peak resident memory (Linux /proc/self/status "VmHWM"), -1 if unknown.
long long peak_resident_kib()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QString mod_file_name(int i)
{
    return u"FS25_Bench_Mod_%1.zip"_s.arg(i, 5, 10, QChar(u'0'));
}

int make(const QString& dir, int count)
{
    const QString mods = QDir(dir).filePath(u"mods"_s);
    QDir().mkpath(mods);
    QDir::setCurrent(dir);
    for (int i = 0; i < count; ++i) {
        QFile file(archive_path(mods, mod_file_name(i)));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1024, 'm')) != 1024)
            return 1;
        file.close();
        // File times with a sub-second part, as real folders have.
        set_file_mtime(file.fileName(), 1700000000 + i, 123456789 + 1000 * i);
    }
    update_hash_cache(mods);
    return 0;
}

int unchanged(const QString& dir, int runs)
{
    QDir::setCurrent(dir);
    const QString mods = QDir(dir).filePath(u"mods"_s);
    const QString cache = QString::fromLatin1(HASH_CACHE_FILE);
    for (int run = 0; run < runs; ++run) {
        // A replacement is a new file with the time of its writing.
        const FileStamp before = file_stamp(cache);
        const long long written = written_bytes();
        const auto start = Clock::now();
        const Json result = update_hash_cache(mods, nullptr, true);
        const double seconds = seconds_since(start);
        const bool replaced = !(file_stamp(cache) == before);
        std::printf("RESULT unchanged archives=%zu seconds=%.6f written_bytes=%lld replaced=%d peak_rss_kib=%lld\n",
                    result.size(), seconds, written_bytes() - written, replaced ? 1 : 0, peak_resident_kib());
    }
    return 0;
}

int cold(const QString& dir, int threads, bool with_stop_flag)
{
    QDir::setCurrent(dir);
    QFile::remove(QString::fromLatin1(HASH_CACHE_FILE));
    HashRefreshOptions options;
    options.hash_threads = threads;
    std::atomic<bool> never_raised{false};
    if (with_stop_flag)
        options.stop = &never_raised; // as a sync run's first cache build
    const auto start = Clock::now();
    const Json result = update_hash_cache(QDir(dir).filePath(u"mods"_s), nullptr, true, options);
    const double seconds = seconds_since(start);
    std::printf("RESULT cold archives=%zu threads=%d seconds=%.6f peak_rss_kib=%lld\n", result.size(),
                threads > 0 ? threads : hash_threads_for(QDir(dir).filePath(u"mods"_s)), seconds, peak_resident_kib());
    return 0;
}

int fresh(const QString& dir, int threads, bool every_archive)
{
    QDir::setCurrent(dir);
    const QString mods = QDir(dir).filePath(u"mods"_s);
    QFile::remove(QString::fromLatin1(HASH_CACHE_FILE));

    // Hashing alone: what the refresh cannot do without (list, examine, hash in order).
    auto start = Clock::now();
    const std::vector<ModArchive> archives = list_archives(mods);
    std::size_t hashed = 0;
    {
        HashPool pool(threads);
        const std::size_t window = 2 * static_cast<std::size_t>(threads);
        std::size_t next = 0;
        for (std::size_t i = 0; i < archives.size(); ++i) {
            // The refresh's own rule: refilled in batches once half the window is taken.
            if (next <= i + window / 2) {
                std::vector<HashPool::Job> jobs;
                for (; next < archives.size() && next < i + 1 + window; ++next)
                    jobs.push_back(
                        {next, archive_path(mods, archives[next].file_name), [](const FileStamp&) { return true; }});
                pool.submit(std::move(jobs));
            }
            const AheadHash result = pool.take(i);
            hashed += result.hash.isEmpty() ? 0 : 1;
        }
    }
    const double alone = seconds_since(start);

    HashRefreshOptions options;
    options.hash_threads = threads;
    if (every_archive) {
        // A clock that moves on by the save interval at every look: the file is written after
        // every archive, as the refresh did before it kept to the interval.
        options.clock = [now = Clock::time_point()]() mutable {
            now += CACHE_SAVE_INTERVAL;
            return now;
        };
    }
    const long long written = written_bytes();
    start = Clock::now();
    const Json result = update_hash_cache(mods, nullptr, true, options);
    const double refresh = seconds_since(start);
    std::printf("RESULT %s archives=%zu hashed=%zu threads=%d hashing_seconds=%.6f refresh_seconds=%.6f "
                "written_bytes=%lld\n",
                every_archive ? "fresh-every" : "fresh", result.size(), hashed, threads, alone, refresh,
                written_bytes() - written);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: %s md5 <file> <block> | refresh|make <dir> <count> | unchanged <dir> <runs> | "
                     "cold|cold-stop|fresh|fresh-every <dir> <threads>\n",
                     argv[0]);
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const qsizetype number = QByteArray(argv[3]).toLongLong();
    try {
        if (mode == u"md5"_s) {
            std::printf("%s\n", giants_md5(path, number).toUtf8().constData());
            return 0;
        }
        if (mode == u"refresh"_s)
            return refresh(path, static_cast<int>(number));
        if (mode == u"make"_s)
            return make(path, static_cast<int>(number));
        if (mode == u"unchanged"_s)
            return unchanged(path, static_cast<int>(number));
        if (mode == u"cold"_s || mode == u"cold-stop"_s)
            return cold(path, static_cast<int>(number), mode == u"cold-stop"_s);
        if (mode == u"fresh"_s || mode == u"fresh-every"_s)
            return fresh(path, static_cast<int>(number), mode == u"fresh-every"_s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 2;
}
