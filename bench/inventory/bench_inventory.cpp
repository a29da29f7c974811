// Benchmarks of the local mod inventory; bench/inventory/run.sh runs them beside the reference
// tools and prints the ratios.
//
//   bench_inventory md5 <file> <block>      giants_md5 with the given block size; prints the hash
//   bench_inventory refresh <dir> <count>   refresh of <count> unchanged archives in <dir>/mods
//                                           against a matching cache, and the cost of one write

#include "core/atomic_file.h"
#include "core/json_file.h"
#include "inventory/hash_cache.h"
#include "inventory/hash_cache_document.h"
#include "inventory/mod_hash.h"
#include "inventory/mods_folder.h"

#include <QDir>
#include <QFile>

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

    std::printf("refresh %d unchanged archives: %.3f s (%.1f us per archive); file %lld bytes\n", count,
                best, 1e6 * best / count, static_cast<long long>(data.size()));
    std::printf("  one write: assemble after a change %.1f us (full dump_json %.1f us, %.0fx), atomic replace %.1f us\n",
                1e6 * assemble, 1e6 * dump, dump / assemble, 1e6 * replace);
    std::printf("RESULT refresh_seconds=%.6f per_archive_us=%.3f assemble_us=%.3f dump_us=%.3f replace_us=%.3f (%lld)\n",
                best, 1e6 * best / count, 1e6 * assemble, 1e6 * dump, 1e6 * replace,
                static_cast<long long>(bytes % 10));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s md5 <file> <block> | refresh <dir> <count>\n", argv[0]);
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    const qsizetype number = QByteArray(argv[3]).toLongLong();
    try {
        if (mode == u"md5"_s) {
            std::printf("%s\n", giants_md5(path, number).toUtf8().constData());
            return 0;
        }
        if (mode == u"refresh"_s)
            return refresh(path, static_cast<int>(number));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 2;
}
