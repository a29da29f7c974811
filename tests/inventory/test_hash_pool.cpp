// The hashing pool's width: the rule that picks the threads from the disk's kind, the cores and
// the first stream's measured rate, and a pool that times its first stream and widens.

#include "inventory/hash_pool.h"
#include "inventory/mod_hash.h"

#include <QFile>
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

    void the_first_stream_is_timed_and_the_pool_widens_data()
    {
        // What the rule makes of the measured stream: the disk's answer stands in for the measured
        // rate, so the pool's own timing decides nothing but when the question is asked.
        QTest::addColumn<double>("rate_mib");
        QTest::addColumn<int>("threads");
        QTest::newRow("spinning disk: stays at one") << 160.0 << 1;
        QTest::newRow("virtual disk: widens") << 450.0 << 4;
    }

    void the_first_stream_is_timed_and_the_pool_widens()
    {
        QFETCH(double, rate_mib);
        QFETCH(int, threads);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Six archives of 8 MiB: the sample of 32 MiB ends with the fourth.
        constexpr int ARCHIVES = 6;
        constexpr qint64 SIZE = 8 * 1024 * 1024;
        static_assert(4 * SIZE == RATE_SAMPLE_BYTES);
        std::vector<QString> paths;
        for (int i = 0; i < ARCHIVES; ++i) {
            paths.push_back(dir.filePath(u"FS25_Pool_%1.zip"_s.arg(i)));
            QFile file(paths.back());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(QByteArray(SIZE, char('a' + i))), SIZE);
        }

        std::vector<double> measured;
        HashPool pool(1, {}, [&](double rate) {
            measured.push_back(rate);
            return hash_threads_for(true, 4, rate_mib * MIB);
        });
        QCOMPARE(pool.threads(), 1);
        for (int i = 0; i < ARCHIVES; ++i)
            pool.submit(std::size_t(i), paths[std::size_t(i)], [](const FileStamp&) { return true; });
        for (int i = 0; i < ARCHIVES; ++i) {
            const AheadHash found = pool.take(std::size_t(i));
            QVERIFY(found.stamped && found.hashed && !found.failure);
            QCOMPARE(found.hash, giants_md5(paths[std::size_t(i)]));
            if (i == 3) {
                // The archive that filled the sample was delivered after the pool had decided.
                QCOMPARE(measured.size(), std::size_t(1));
                QCOMPARE(pool.threads(), threads);
            }
        }
        QCOMPARE(measured.size(), std::size_t(1)); // asked once
        QVERIFY(measured[0] > 0);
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
        HashPool pool(2, {}, [&](double) {
            ++asked;
            return 8;
        });
        pool.submit(0, path, [](const FileStamp&) { return true; });
        QCOMPARE(pool.take(0).hash, giants_md5(path));
        QCOMPARE(asked, 0);
        QCOMPARE(pool.threads(), 2);
    }
};

QTEST_GUILESS_MAIN(TestHashPool)
#include "test_hash_pool.moc"
