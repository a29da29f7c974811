// The free space of the mods folder's volume while an archive is downloaded: an archive that fits
// with the reserve is fetched, one that does not fails that mod, and a body without a length (an
// endless one here) stops before the volume holds less than the reserve; its ".part" goes.

#include "core/error.h"
#include "core/free_space.h"
#include "core/megabytes.h"
#include "core/stop_event.h"
#include "loopback_server.h"
#include "server/download.h"
#include "server/part_file.h"
#include "server/transfer_attempt.h"
#include "support/files.h"
#include "support/recording.h"
#include "support/small_volume.h"
#include "support/test_main.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::loopback;
using namespace tillmesh::test;

namespace {

constexpr qint64 MIB = 1048576;

QByteArray pattern(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 13 + i / 4096) & 0xff);
    return data;
}

// Answers free_disk_space while it lives: `answer` gets the ".part"'s size on disk; every
// question is recorded with the folder asked about and that size.
class SpaceProbe {
public:
    using Answer = std::function<std::optional<qint64>(qint64 part_size)>;
    SpaceProbe(QString part, Answer answer) : part_(std::move(part)), answer_(std::move(answer))
    {
        install_free_space_probe([this](const QString& path) {
            const QFileInfo info(part_);
            const qint64 size = info.isFile() ? info.size() : 0;
            const std::lock_guard lock(mutex_);
            asked_.push_back({path, size});
            return answer_(size);
        });
    }
    ~SpaceProbe() { install_free_space_probe({}); }
    SpaceProbe(const SpaceProbe&) = delete;
    SpaceProbe& operator=(const SpaceProbe&) = delete;

    struct Question {
        QString path;
        qint64 part_size;
    };
    std::vector<Question> asked() const
    {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    QString part_;
    Answer answer_;
    mutable std::mutex mutex_;
    std::vector<Question> asked_;
};

} // namespace

class TestDownloadSpace : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString archive_;

    QStringList folder(const QString& path) const { return QDir(path).entryList(QDir::Files | QDir::Hidden); }

    // Downloads `url` to `archive`; returns the failure's text, "stopped", or nothing when it
    // completed. `per_mod` tells whether the failure concerned this mod only. A download whose
    // ".part" grows past `bound` is stopped, so that a download that ignored the free space
    // cannot fill the test machine's disk with an endless body.
    static std::optional<QString> fetch(const QString& url, const QString& archive, bool& per_mod,
                                        qint64 bound = 256 * MIB)
    {
        RecordingLog log;
        RecordingBar bar;
        RecordingLabel label;
        const QString part = part_path(archive);
        label.on_text = [part, bound](const QString&) {
            if (QFileInfo(part).size() > bound)
                stop_event = true;
        };
        per_mod = false;
        try {
            if (!download(url, archive, log, bar, label))
                return u"stopped"_s;
        } catch (const ModFailure& e) {
            per_mod = true;
            return e.text();
        } catch (const Error& e) {
            return e.text();
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void init()
    {
        stop_event = false;
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        archive_ = dir_.filePath(u"Mod.zip"_s);
        write_file(archive_, "OLD ARCHIVE");
    }

    void what_fits_is_fetched_data()
    {
        QTest::addColumn<qint64>("free");  // what the volume has free; -1: the system cannot tell
        QTest::addColumn<bool>("chunked"); // no length announced
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("refusal"); // empty: downloaded
        QTest::newRow("1,000 bytes, 20 MB free") << 20 * MIB << false << 1000LL << QString();
        QTest::newRow("1,000 bytes without a length, 20 MB free") << 20 * MIB << true << 1000LL << QString();
        QTest::newRow("exactly the archive and the reserve")
            << 3 * MIB + DISK_SPACE_RESERVE << false << 3 * MIB << QString();
        QTest::newRow("one byte less than the archive and the reserve")
            << 3 * MIB + DISK_SPACE_RESERVE - 1 << false << 3 * MIB << u"7.0 MB nötig, 7.0 MB frei"_s;
        QTest::newRow("without a length, the first piece would cut into the reserve")
            << MIB + DISK_SPACE_RESERVE - 1 << true << 3 * MIB << u"5.0 MB nötig, 5.0 MB frei"_s;
        QTest::newRow("the system cannot tell") << -1LL << false << 3 * MIB << QString();
    }
    void what_fits_is_fetched()
    {
        QFETCH(qint64, free);
        QFETCH(bool, chunked);
        QFETCH(qint64, size);
        QFETCH(QString, refusal);
        const QByteArray body = pattern(size);
        LoopbackServer server;
        Response response = Response::text(200, body);
        if (chunked)
            response.framing = Framing::Chunked;
        server.route("/Mod.zip", response);
        const SpaceProbe probe(part_path(archive_),
                               [free](qint64) { return free < 0 ? std::nullopt : std::optional<qint64>(free); });
        bool per_mod = false;
        const std::optional<QString> failure = fetch(server.url(u"/Mod.zip"_s), archive_, per_mod);
        const std::vector<SpaceProbe::Question> asked = probe.asked();
        QVERIFY(!asked.empty());
        for (const SpaceProbe::Question& question : asked)
            QCOMPARE(QFileInfo(question.path).absoluteFilePath(), QFileInfo(dir_.path()).absoluteFilePath());
        if (refusal.isEmpty()) {
            QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
            QCOMPARE(read_file(archive_), body);
        } else {
            QVERIFY(failure);
            QVERIFY(per_mod);
            const QString expected = u"Download fehlgeschlagen: "_s + server.url(u"/Mod.zip"_s)
                + u": Nicht genug Speicherplatz in "_s + QDir::toNativeSeparators(dir_.path()) + u": "_s + refusal;
            QCOMPARE(*failure, expected);
            QCOMPARE(read_file(archive_), QByteArray("OLD ARCHIVE"));
        }
        QCOMPARE(folder(dir_.path()), QStringList{u"Mod.zip"_s});
    }

    // An endless body without a length: the free space is asked before the first piece and again
    // at least every 64 MiB; near the reserve before every piece, and the mod fails when the next
    // piece would cut into the reserve, never later. With plenty of room the test stops the
    // download itself at `bound`.
    void an_endless_body_is_watched_data()
    {
        QTest::addColumn<qint64>("free"); // at the start
        QTest::addColumn<bool>("used");   // the ".part"'s bytes are taken from it
        QTest::addColumn<qint64>("bound");
        QTest::newRow("200 MiB free: stops at the reserve") << 200 * MIB << true << 256 * MIB;
        QTest::newRow("1 TiB free: asked at least every 64 MiB") << 1024 * 1024 * MIB << false << 200 * MIB;
    }
    void an_endless_body_is_watched()
    {
        QFETCH(qint64, free);
        QFETCH(bool, used);
        QFETCH(qint64, bound);
        LoopbackServer server;
        Response endless = Response::text(200, pattern(64 * 1024 + 3));
        endless.framing = Framing::Chunked;
        endless.endless = true;
        server.route("/Mod.zip", endless);
        const SpaceProbe probe(part_path(archive_),
                               [free, used](qint64 part_size) { return used ? free - part_size : free; });
        bool per_mod = false;
        const std::optional<QString> failure = fetch(server.url(u"/Mod.zip"_s), archive_, per_mod, bound);
        QVERIFY(failure);
        const std::vector<SpaceProbe::Question> asked = probe.asked();
        QVERIFY(!asked.empty());
        QCOMPARE(asked.front().part_size, 0);
        for (std::size_t i = 1; i < asked.size(); ++i)
            QVERIFY2(asked[i].part_size - asked[i - 1].part_size <= DISK_SPACE_CHECK_STEP,
                     qPrintable(QString::number(asked[i].part_size)));
        if (used) {
            QVERIFY2(per_mod, qPrintable(*failure));
            QVERIFY2(failure->endsWith(u": Nicht genug Speicherplatz in "_s + QDir::toNativeSeparators(dir_.path())
                                       + u": 5.0 MB nötig, 4.0 MB frei"_s),
                     qPrintable(*failure));
            // The last answer: the reserve exactly, and nothing was written after it.
            QCOMPARE(asked.back().part_size, free - DISK_SPACE_RESERVE);
        } else {
            QCOMPARE(*failure, u"stopped"_s);
            QVERIFY2(asked.back().part_size > bound - DISK_SPACE_CHECK_STEP,
                     qPrintable(QString::number(asked.back().part_size)));
        }
        QCOMPARE(read_file(archive_), QByteArray("OLD ARCHIVE"));
        if (used)
            QCOMPARE(folder(dir_.path()), QStringList{u"Mod.zip"_s});
    }

    // The same on a real volume of 24 MiB, as the system reports it: the volume is never filled
    // (a write would then fail with the system's "no space" instead), and the mod alone fails.
    void an_endless_body_never_fills_a_small_volume()
    {
        SmallVolume volume(u"24m"_s);
        REQUIRE_SMALL_VOLUME(volume);
        const QString archive = volume.path() + u"/Mod.zip"_s;
        write_file(archive, "OLD ARCHIVE");
        LoopbackServer server;
        Response endless = Response::text(200, pattern(64 * 1024 + 3));
        endless.framing = Framing::Chunked;
        endless.endless = true;
        server.route("/Mod.zip", endless);
        bool per_mod = false;
        const std::optional<QString> failure = fetch(server.url(u"/Mod.zip"_s), archive, per_mod);
        QVERIFY(failure);
        QVERIFY2(per_mod, qPrintable(*failure));
        QVERIFY2(failure->contains(u": Nicht genug Speicherplatz in "_s + QDir::toNativeSeparators(volume.path())
                                   + u": 5.0 MB nötig, "_s),
                 qPrintable(*failure));
        QCOMPARE(read_file(archive), QByteArray("OLD ARCHIVE"));
        QCOMPARE(folder(volume.path()), QStringList{u"Mod.zip"_s});
        const std::optional<qint64> free = free_disk_space(volume.path());
        QVERIFY(free && *free > 20 * MIB); // the ".part" is gone again
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestDownloadSpace)
#include "test_download_space.moc"
