// The speed limit's token bucket on a virtual clock: the bytes of every reader together follow
// the rate, an idle moment banks at most 50 ms of it, and a stop ends a wait at once.

#include "server/rate_limit.h"
#include "support/test_main.h"

#include <QTest>

#include <chrono>

using namespace tillmesh;
using namespace std::chrono_literals;

namespace {

constexpr qint64 MIB = 1048576;

// Time that moves only when the limit sleeps (or the test lets it pass).
struct VirtualTime {
    RateLimit::Clock::time_point now{};
    std::chrono::microseconds slept{0};
    RateLimit::Time time()
    {
        return {[this] { return now; },
                [this](std::chrono::microseconds step) {
                    now += step;
                    slept += step;
                }};
    }
    double seconds() const { return std::chrono::duration<double>(now.time_since_epoch()).count(); }
};

} // namespace

class TestRateLimit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readers_together_follow_the_rate_data()
    {
        QTest::addColumn<double>("rate_mb");
        QTest::addColumn<int>("readers");
        QTest::addColumn<qint64>("read");
        QTest::addColumn<int>("reads");
        QTest::newRow("one reader, 1 MiB reads at 10 MB/s") << 10.0 << 1 << MIB << 20;
        QTest::newRow("three readers in turn at 50 MB/s") << 50.0 << 3 << MIB << 60;
        QTest::newRow("small reads at 0.5 MB/s") << 0.5 << 2 << qint64(16 * 1024) << 64;
    }
    void readers_together_follow_the_rate()
    {
        QFETCH(double, rate_mb);
        QFETCH(int, readers);
        QFETCH(qint64, read);
        QFETCH(int, reads);
        VirtualTime clock;
        RateLimit limit(rate_mb * LIMIT_MB, clock.time());
        qint64 total = 0;
        for (int i = 0; i < reads; ++i) {
            for (int reader = 0; reader < readers; ++reader) {
                QVERIFY(limit.take(read, [] { return false; }));
                total += read;
            }
        }
        // Every byte is paid for at the rate: the bucket starts empty.
        QCOMPARE(qRound64(clock.seconds() * 1e6), qRound64(double(total) / (rate_mb * LIMIT_MB) * 1e6));
        QVERIFY(limit.read_size() <= std::max<qint64>(16 * 1024, qint64(rate_mb * LIMIT_MB * 0.02)));
    }

    void an_idle_moment_banks_at_most_50_ms()
    {
        VirtualTime clock;
        RateLimit limit(1.0 * LIMIT_MB, clock.time());
        QVERIFY(limit.take(MIB, [] { return false; }));
        QCOMPARE(clock.slept, 1'000'000us);
        clock.now += 10s; // nothing read for ten seconds
        QVERIFY(limit.take(2 * MIB, [] { return false; }));
        QCOMPARE(clock.slept, 1'000'000us + 1'950'000us);
    }

    void a_stop_ends_the_wait()
    {
        VirtualTime clock;
        RateLimit limit(1.0 * LIMIT_MB, clock.time());
        int asked = 0;
        QVERIFY(!limit.take(10 * MIB, [&asked] { return ++asked > 3; }));
        // Asked before every step of at most 50 ms: three steps, then the stop.
        QCOMPARE(asked, 4);
        QCOMPARE(clock.slept, 150'000us);
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestRateLimit)
#include "test_rate_limit.moc"
