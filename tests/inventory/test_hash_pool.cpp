// The hashing pool's width: the rule that picks the threads from the disk's kind, the cores and
// the first stream's measured rate, and a pool that times its first stream and widens.

#include "inventory/hash_pool.h"
#include "inventory/mod_hash.h"
#include "support/test_main.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace tillmesh;

namespace {

constexpr double MIB = 1024.0 * 1024.0;

} // namespace

class TestHashPool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void threads_follow_the_disk_and_the_first_stream_data()
    {
        QTest::addColumn<bool>("rotational");
        QTest::addColumn<int>("cores");
        QTest::addColumn<double>("rate_mib"); // MiB per second of the first stream; -1: not measured
        QTest::addColumn<int>("threads");
        QTest::newRow("solid state, 4 cores") << false << 4 << -1.0 << 4;
        QTest::newRow("solid state, 16 cores: at most 8") << false << 16 << -1.0 << MAX_HASH_THREADS;
        QTest::newRow("solid state, one core") << false << 1 << -1.0 << 1;
        QTest::newRow("no core count") << false << 0 << -1.0 << 1;
        QTest::newRow("solid state, a slow stream changes nothing") << false << 4 << 50.0 << 4;
        QTest::newRow("rotational, not measured yet") << true << 8 << -1.0 << 1;
        QTest::newRow("a real spinning disk") << true << 8 << 160.0 << 1;
        QTest::newRow("just below a spinning disk's reach") << true << 8 << 299.0 << 1;
        QTest::newRow("as fast as no spinning disk reads") << true << 8 << 300.0 << 8;
        QTest::newRow("virtual disk, 4 cores") << true << 4 << 450.0 << 4;
        QTest::newRow("page cache, 16 cores") << true << 16 << 2400.0 << MAX_HASH_THREADS;
        QTest::newRow("fast stream, one core") << true << 1 << 2400.0 << 1;
    }

    void threads_follow_the_disk_and_the_first_stream()
    {
        QFETCH(bool, rotational);
        QFETCH(int, cores);
        QFETCH(double, rate_mib);
        QFETCH(int, threads);
        const std::optional<double> rate = rate_mib < 0 ? std::nullopt : std::optional<double>(rate_mib * MIB);
        QCOMPARE(hash_threads_for(rotational, cores, rate), threads);
    }

    void the_stream_is_timed_and_the_pool_widens_data()
    {
        // What the rule makes of each timed stretch of 32 MiB: the disk's answer stands in for
        // the measured rate, so the pool's own timing decides only when the question is asked.
        QTest::addColumn<QList<double>>("rates_mib"); // the rate handed to the rule at each question
        QTest::addColumn<int>("asked");               // questions in all
        QTest::addColumn<int>("threads");             // the pool's width at the end
        QTest::newRow("spinning disk: stays at one") << QList<double>{160.0, 160.0} << 2 << 1;
        QTest::newRow("virtual disk: widens at the first look") << QList<double>{450.0} << 1 << 4;
        QTest::newRow("busy for a moment, then fast") << QList<double>{160.0, 450.0} << 2 << 4;
    }

    void the_stream_is_timed_and_the_pool_widens()
    {
        QFETCH(QList<double>, rates_mib);
        QFETCH(int, asked);
        QFETCH(int, threads);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Ten archives of 8 MiB: the stretches of 32 MiB end with the 4th and the 8th.
        constexpr int ARCHIVES = 10;
        constexpr qint64 SIZE = 8 * 1024 * 1024;
        static_assert(4 * SIZE == RATE_SAMPLE_BYTES);
        std::vector<QString> paths;
        for (int i = 0; i < ARCHIVES; ++i) {
            paths.push_back(dir.filePath(u"FS25_Pool_%1.zip"_s.arg(i)));
            QFile file(paths.back());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(QByteArray(SIZE, char('a' + i))), SIZE);
        }

        std::vector<double> measured; // written by the pool's one thread before it widens
        HashPool pool(1, nullptr, {}, [&](double rate) {
            const double injected = rates_mib.value(qsizetype(measured.size()), rates_mib.last());
            measured.push_back(rate);
            return hash_threads_for(true, 4, injected * MIB);
        });
        QCOMPARE(pool.threads(), 1);
        for (int i = 0; i < ARCHIVES; ++i)
            pool.submit(std::size_t(i), paths[std::size_t(i)], [](const FileStamp&) { return true; });
        for (int i = 0; i < ARCHIVES; ++i) {
            const AheadHash found = pool.take(std::size_t(i));
            QVERIFY(found.stamped && found.hashed && !found.failure);
            QCOMPARE(found.hash, giants_md5(paths[std::size_t(i)]));
            // The archive that ends a stretch is delivered after the pool has decided on it.
            if (i == 3 && rates_mib.first() * MIB >= SPINNING_DISK_MAX_RATE)
                QCOMPARE(pool.threads(), threads);
            if (i == 7) {
                QCOMPARE(int(measured.size()), asked);
                QCOMPARE(pool.threads(), threads);
            }
        }
        QCOMPARE(int(measured.size()), asked); // no question once widened
        for (const double rate : measured)
            QVERIFY(rate > 0);
        QCOMPARE(pool.threads(), threads);
    }

    void a_wide_pool_times_nothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"FS25_Big.zip"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(QByteArray(RATE_SAMPLE_BYTES + 1, 'x')), RATE_SAMPLE_BYTES + 1);
        file.close();
        int asked = 0;
        HashPool pool(2, nullptr, {}, [&](double) {
            ++asked;
            return 8;
        });
        pool.submit(0, path, [](const FileStamp&) { return true; });
        QCOMPARE(pool.take(0).hash, giants_md5(path));
        QCOMPARE(asked, 0);
        QCOMPARE(pool.threads(), 2);
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestHashPool)
#include "test_hash_pool.moc"
