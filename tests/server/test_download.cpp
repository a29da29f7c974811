// Archive download: pieces, progress, the temporary ".part" file, stop and failures, against real
// HTTP and HTTPS servers on 127.0.0.1.

#include "core/error.h"
#include "core/file_system.h"
#include "core/stop_event.h"
#include "inventory/mod_hash.h"
#include "loopback_server.h"
#include "server/download.h"
#include "server/http_get.h"
#include "server/mod_list.h"
#include "server/part_file.h"
#include "server/rate_limit.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/network.h"
#include "support/recording.h"
#include "support/test_main.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::loopback;
using namespace tillmesh::test;

namespace {

// Also the size of a full download piece, so progress in these tests moves in steps of 1 MiB. As a
// 64-bit type it keeps products with it from overflowing int.
constexpr qint64 MIB = 1048576;

// Test bytes that depend on their position alone, so pattern(MIB) equals the start of pattern(3 *
// MIB), which the resume tests use. The second term shifts each block of 4096 bytes by one: byte 0
// is 0, byte 4096 is 1. The sequence starts over after 256 blocks, which is 1 MiB.
QByteArray pattern(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
    return data;
}

// The mod hash of `data` stored as "<name>.zip".
QString mod_hash_of(const QByteArray& data, const QString& name = QStringLiteral("Mod"))
{
    // The name goes into the hash along with the bytes. The default fits the Mod.zip that most
    // tests write; a test with another archive name has to pass its own.
    ModHasher hasher;
    hasher.add(data);
    return hasher.finish(name);
}

// Ends the body early, without any error, after `cut_at` bytes of the first `cuts` bodies it
// reads; later bodies pass unchanged. This is what Qt does now and then for a chunked body whose
// connection closes at a chunk boundary.
class CuttingReader final : public BodyReader {
public:
    // A start value of -1 means that nothing is cut: read_piece acts on 0 and on positive values,
    // and -1 is neither.
    CuttingReader(BodyReader& inner, qint64 cut_at, bool cut) : inner_(inner), left_(cut ? cut_at : -1) {}
    BodyPiece read_piece(qint64 max, std::chrono::milliseconds wake) override
    {
        // The cut is reached: an empty piece with the end flag set looks like the normal end of a
        // body. The inner reader is not asked again.
        if (left_ == 0)
            return {{}, true};
        // The request is capped so that the pieces end exactly at the cut. With a cut at 1048676
        // and pieces of 1 MiB, the reader passes 1048576 bytes, then 100, then the end.
        BodyPiece piece = inner_.read_piece(left_ > 0 ? std::min(max, left_) : max, wake);
        if (left_ > 0)
            left_ -= piece.bytes.size();
        return piece;
    }

private:
    BodyReader& inner_;
    // Bytes that may still pass before the cut; 0 once it is reached, -1 for a body left whole.
    qint64 left_;
};

// A filter that cuts the first `cuts` bodies after `cut_at` bytes.
struct Cutter {
    qint64 cut_at;
    int cuts;
    // Counts the bodies read so far. The filter holds a copy of this struct, and the shared
    // pointer makes all copies count together, so the second attempt is seen as body 2.
    std::shared_ptr<std::atomic<int>> bodies = std::make_shared<std::atomic<int>>(0);
    ReaderFilter filter() const
    {
        return [*this](BodyReader& inner, int) -> std::unique_ptr<BodyReader> {
            // Counting up first gives the first body number 1. With cuts at 1, body 1 is cut and
            // body 2 passes whole.
            const int body = ++*bodies;
            return std::make_unique<CuttingReader>(inner, cut_at, body <= cuts);
        };
    }
};

// Records the retry waits instead of sitting through them (or stops during one).
struct PauseRecorder {
    std::mutex mutex;
    std::vector<qint64> waits;
    // When set, the recorded wait acts as if the user had stopped during it.
    bool stop_during = false;
    // The installed function keeps a pointer to this recorder, so the recorder must not move or go
    // away while downloads can still run. True means that the wait has passed, false that it was
    // cut off by a stop.
    void install()
    {
        set_retry_pause([this](std::chrono::milliseconds duration) {
            std::lock_guard lock(mutex);
            waits.push_back(duration.count());
            if (stop_during) {
                stop_event = true;
                return false;
            }
            return true;
        });
    }
    // Returns a copy made under the lock, because the waits may be added by a download on another
    // thread.
    std::vector<qint64> recorded()
    {
        std::lock_guard lock(mutex);
        return waits;
    }
};

// A bar that raises the stop flag as soon as it moves past 0: the download then sees it at the
// next piece.
void stop_when_moving(RecordingBar& bar)
{
    // The bar is set to 0 before the first piece arrives. Without the comparison the stop would
    // come at that point, and no piece would be kept.
    bar.on_set = [](double value) {
        if (value > 0)
            stop_event = true;
    };
}

} // namespace

// Each test gets a folder with an old archive, runs a download against a loopback server and then
// checks four things: the files left in the folder, the progress shown, the log and the requests
// the server saw. The retry pauses are replaced for the whole class, so failures with retries take
// no real waiting time.
class DownloadTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString archive_;
    // Held by pointer so that init can put a new, empty log in its place. Go through log() to
    // reach the current one.
    std::unique_ptr<RecordingLog> log_holder_ = std::make_unique<RecordingLog>();
    PauseRecorder pauses_;

    RecordingLog& log() { return *log_holder_; }

    // Hidden files are included so that no leftover goes unseen. QDir sorts by name unless told
    // otherwise, so the lists in the tests can give a fixed order.
    QStringList folder() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }

    // Downloads and expects a failure; returns its text.
    QString failing_download(const QString& url, RecordingBar& bar, RecordingLabel& label)
    {
        try {
            download(url, archive_, log(), bar, label);
        } catch (const Error& e) {
            return e.text();
        }
        // A download that does not fail ends up here. The callers look for a text in the result,
        // so the empty string makes them fail.
        return {};
    }

    // The old archive is still there, byte for byte, and no temporary file is left.
    void expect_old_archive_untouched()
    {
        // A failed check in a helper marks the test as failed but returns from the helper alone;
        // the calling test goes on.
        QCOMPARE(read_file(archive_), QByteArray("OLD ARCHIVE"));
        QCOMPARE(folder(), QStringList{u"Mod.zip"_s});
    }

    // The old archive is still there and the ".part" holds a prefix of `body` of at least
    // `at_least` bytes, for a resume.
    void expect_old_archive_and_prefix(const QByteArray& body, qint64 at_least)
    {
        QCOMPARE(read_file(archive_), QByteArray("OLD ARCHIVE"));
        QCOMPARE(folder(), (QStringList{u"Mod.zip"_s, u"Mod.zip.part"_s}));
        const QByteArray part = read_file(part_path(archive_));
        // The size has to be checked as well, because an empty file would count as a prefix of any
        // body.
        QVERIFY2(part.size() >= at_least, qPrintable(QString::number(part.size())));
        QVERIFY(body.startsWith(part));
    }

private Q_SLOTS:
    void initTestCase()
    {
        trust_test_ca();
        pauses_.install();
    }

    // Qt Test calls this before each test function and each data row. It puts back all state that
    // a row can change: the recorded pauses, the global stop flag, the log and the folder.
    void init()
    {
        {
            std::lock_guard lock(pauses_.mutex);
            pauses_.waits.clear();
            pauses_.stop_during = false;
        }
        // The flag is global. Left set by a stop test, it would end the next download before it
        // began.
        stop_event = false;
        log_holder_ = std::make_unique<RecordingLog>();
        // This removes the folder itself along with any part file inside, so it has to be made
        // again before the old archive is written.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        archive_ = dir_.filePath(u"Mod.zip"_s);
        write_file(archive_, "OLD ARCHIVE");
    }

    void progress_text_rounds_like_printf_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("expected");
        // 0.25 is exact in binary and so a true tie: rounding to even gives 0.2, where rounding up
        // would give 0.3. A total of 0 stands for an unknown length and shows 0.0% instead of
        // dividing by it.
        QTest::newRow("quarter MB rounds to even") << MIB / 4 << 0LL << 1.0 << u"0.2/0.0 MB (0.0%) \u2022 0.2 MB/s"_s;
        // 0.75 is a tie as well, and here the even neighbour is the upper one, 0.8. The share is
        // 0.75 of 6, which is 12.5%.
        QTest::newRow("three quarters to even")
            << MIB * 3 / 4 << MIB * 6 << 1.0 << u"0.8/6.0 MB (12.5%) \u2022 0.8 MB/s"_s;
        // The integer division gives 157286 bytes, a little under 0.15 MB, so 0.1 is shown. Over 2
        // seconds the speed is about 0.075 MB/s, which also rounds to 0.1.
        QTest::newRow("tie below in binary") << MIB * 3 / 20 << MIB << 2.0 // 0.15 is 0.1499999...
                                             << u"0.1/1.0 MB (15.0%) \u2022 0.1 MB/s"_s;
        // The time is raised to 0.001 s, so 1 MB gives 1000 MB/s and there is no division by zero.
        QTest::newRow("zero elapsed counts as a millisecond")
            << MIB << MIB * 3 << 0.0 << u"1.0/3.0 MB (33.3%) \u2022 1000.0 MB/s"_s;
        QTest::newRow("past the total, not clamped")
            << MIB * 3 << MIB << 3.0 << u"3.0/1.0 MB (300.0%) \u2022 1.0 MB/s"_s;
    }

    void progress_text_rounds_like_printf()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(double, elapsed);
        QFETCH(QString, expected);
        QCOMPARE(download_progress_text(done, total, elapsed), expected);
    }

    void three_full_pieces_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("http") << int(LoopbackServer::Http);
        QTest::newRow("https") << int(LoopbackServer::Https);
    }

    void three_full_pieces()
    {
        QFETCH(int, mode);
        LoopbackServer server(static_cast<LoopbackServer::Mode>(mode));
        const QByteArray body = pattern(3 * MIB);
        Response response = Response::text(200, body, "application/zip");
        response.pace_bytes = 100000; // the network hands over odd sizes; the pieces stay whole
        server.route("/mods/Mod.zip", response);
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(download(server.url(u"/mods/Mod.zip"_s), archive_, log(), bar, label));
        QCOMPARE(read_file(archive_), body);
        QCOMPARE(folder(), QStringList{u"Mod.zip"_s});
        // The bar gets 0 at the start and one value after each piece. The exact comparison holds
        // because the values are the same divisions of done by total.
        QCOMPARE(bar.values(), (std::vector<double>{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}));
        const QStringList texts = label.texts();
        // One text for each piece and none for the start, so there is one less than there are bar
        // values.
        QCOMPARE(texts.size(), 3);
        QVERIFY2(texts[0].startsWith(u"1.0/3.0 MB (33.3%) \u2022 "_s), qPrintable(texts[0]));
        QVERIFY2(texts[1].startsWith(u"2.0/3.0 MB (66.7%) \u2022 "_s), qPrintable(texts[1]));
        QVERIFY2(texts[2].startsWith(u"3.0/3.0 MB (100.0%) \u2022 "_s), qPrintable(texts[2]));
        QVERIFY(texts[2].endsWith(u" MB/s"_s));
    }

    void a_large_archive_arrives_whole_with_its_hash()
    {
        // More pieces than wait for the hash, and several steps of the paced write-back.
        LoopbackServer server;
        // 40 full pieces and a last one of 123 bytes.
        const QByteArray body = pattern(40 * MIB + 123);
        server.route("/a.zip", Response::text(200, body));
        RecordingBar bar;
        RecordingLabel label;
        const DownloadResult result =
            download_archive(server.url(u"/a.zip"_s), archive_, log(), bar, label, {mod_hash_of(body), {}});
        QVERIFY(result.complete);
        QCOMPARE(read_file(archive_), body);
        // The result's hash was formed while the data came in; giants_md5 reads the finished file
        // again. Agreement shows that what was hashed is what was stored.
        QCOMPARE(result.hash, giants_md5(archive_));
        // The 123 bytes over 40 MiB vanish in the rounding, so both numbers read 40.0.
        QVERIFY2(label.texts().last().startsWith(u"40.0/40.0 MB (100.0%)"_s), qPrintable(label.texts().last()));
        QCOMPARE(bar.values().back(), 1.0);
    }

    void last_piece_shorter_and_blanks_in_length()
    {
        LoopbackServer server;
        const QByteArray body = pattern(MIB + MIB / 2);
        Response response = Response::text(200, body);
        // Blanks around the number have to be accepted. Were the length refused or lost, the bar
        // could not show 2/3 below.
        response.headers = {{"Content-Length", "  " + QByteArray::number(body.size()) + "  "}};
        server.route("/a.zip", response);
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log(), bar, label));
        QCOMPARE(read_file(archive_), body);
        // The total is 1.5 MiB, so the first piece of 1 MiB makes 2/3 and the half piece completes
        // it.
        QCOMPARE(bar.values(), (std::vector<double>{0.0, 2.0 / 3.0, 1.0}));
        QCOMPARE(label.texts().size(), 2);
        QVERIFY(label.texts()[1].startsWith(u"1.5/1.5 MB (100.0%)"_s));
    }

    void without_content_length_data()
    {
        QTest::addColumn<int>("framing");
        QTest::newRow("chunked") << int(Framing::Chunked);
        QTest::newRow("closed connection") << int(Framing::Close);
    }

    void without_content_length()
    {
        QFETCH(int, framing);
        LoopbackServer server;
        // Two full pieces and one of 10 bytes, hence the three progress texts below.
        const QByteArray body = pattern(2 * MIB + 10);
        Response response = Response::text(200, body);
        response.framing = static_cast<Framing>(framing);
        server.route("/a.zip", response);
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log(), bar, label));
        QCOMPARE(read_file(archive_), body);
        // Without a total there is no share to show: the bar stays at its starting 0 while the
        // texts still count the bytes received.
        QCOMPARE(bar.values(), std::vector<double>{0.0});
        QCOMPARE(label.texts().size(), 3);
        for (const QString& text : label.texts())
            QVERIFY2(text.contains(u"/0.0 MB (0.0%)"_s), qPrintable(text));
    }

    void gzip_coding_counts_the_length_sent()
    {
        // The total is the coded length the server announced; done counts decoded bytes.
        LoopbackServer server;
        const QByteArray body = QByteArray(2 * MIB, 'a');
        Response response = Response::text(200, body);
        response.gzip = true;
        server.route("/a.zip", response);
        // The length the server announces, provided that gzip packs here as it does there. Two MiB
        // of one letter shrink to a few kilobytes.
        const qint64 coded = gzip(body).size();
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log(), bar, label));
        QCOMPARE(read_file(archive_), body);
        QCOMPARE(label.texts().size(), 2);
        QCOMPARE(bar.values().size(), std::size_t(3));
        // Decoded bytes are divided by the coded length, so the value is far above 1 and is passed
        // to the bar without a limit.
        QCOMPARE(bar.values()[2], double(2 * MIB) / double(coded));
        // The total is the small coded length, which rounds to 0.0 MB.
        QVERIFY2(label.texts()[0].startsWith(u"1.0/0.0 MB ("_s), qPrintable(label.texts()[0]));
    }

    // An empty body with status 200 is a complete download: it replaces the old archive by an
    // empty file. No piece arrives, so the bar stays at 0 and no text appears.
    void zero_length_body()
    {
        LoopbackServer server;
        server.route("/a.zip", Response::text(200, QByteArray()));
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log(), bar, label));
        QCOMPARE(read_file(archive_), QByteArray());
        QCOMPARE(folder(), QStringList{u"Mod.zip"_s});
        QCOMPARE(bar.values(), std::vector<double>{0.0});
        QVERIFY(label.texts().isEmpty());
    }

    void new_archive_where_there_was_none()
    {
        // init has placed an old archive; this test needs the case without one.
        QVERIFY(QFile::remove(archive_));
        LoopbackServer server;
        server.route("/a.zip", Response::text(200, "PK new"));
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log(), bar, label));
        QCOMPARE(read_file(archive_), QByteArray("PK new"));
    }

    void stop_before_the_first_piece()
    {
        LoopbackServer server;
        server.route("/a.zip", Response::text(200, pattern(2 * MIB)));
        stop_event = true;
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(!download(server.url(u"/a.zip"_s), archive_, log(), bar, label));
        expect_old_archive_untouched();
        QVERIFY(bar.values().empty());
        QVERIFY(label.texts().isEmpty());
        // The flag is looked at before anything is sent, so the server sees no request and the bar
        // is not even set to 0.
        QCOMPARE(server.total_hits(), 0);
    }

    // A mod name of 251 characters makes a valid 255-byte archive name, but "<name>.zip.part"
    // would be too long: that download keeps its bytes under a shorter name of its own, which the
    // next download finds again.
    void stop_in_the_middle_keeps_whole_pieces_for_a_resume_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("part");
        QTest::newRow("short name") << u"Mod"_s << u"Mod.zip.part"_s;
        // 251 characters and ".zip" make 255, the usual limit for a file name. Another ".part"
        // would make 260.
        const QString long_name(251, u'n');
        // The short name is built from the MD5 of the archive's file name. It depends on nothing
        // else, so a later run comes to the same name and finds the kept bytes.
        const QByteArray digest =
            QCryptographicHash::hash((long_name + u".zip"_s).toUtf8(), QCryptographicHash::Md5).toHex();
        QTest::newRow("name of 251 characters")
            << long_name << u"tillmesh-"_s + QString::fromLatin1(digest) + u".zip.part"_s;
    }

    void stop_in_the_middle_keeps_whole_pieces_for_a_resume()
    {
        QFETCH(QString, name);
        QFETCH(QString, part);
        archive_ = dir_.filePath(name + u".zip"_s);
        // Takes away the archive from init, because this test writes one under the row's own name.
        // In the short row it is the same file, written again on the next line.
        QFile::remove(dir_.filePath(u"Mod.zip"_s));
        write_file(archive_, "OLD ARCHIVE");
        LoopbackServer server;
        Response response = Response::text(200, pattern(3 * MIB));
        response.ranges = true;
        server.route("/a.zip", response);
        RecordingBar bar;
        stop_when_moving(bar);
        RecordingLabel label;
        QVERIFY(!download(server.url(u"/a.zip"_s), archive_, log(), bar, label));
        // The stop is raised by the first move of the bar, at 1/3, and seen before the second
        // piece is stored. So exactly one piece is in the part file.
        QCOMPARE(bar.values(), (std::vector<double>{0.0, 1.0 / 3.0}));
        QCOMPARE(label.texts().size(), 1);
        QCOMPARE(folder(), (QStringList{name + u".zip"_s, part}));
        QCOMPARE(read_file(dir_.filePath(part)), pattern(MIB));
        QCOMPARE(read_file(archive_), QByteArray("OLD ARCHIVE"));
        // The next download asks for the rest only, and its hash covers the kept piece too.
        stop_event = false;
        RecordingBar bar2;
        // The hash is formed with the row's own archive name, since the name is part of it.
        const DownloadResult result = download_archive(server.url(u"/a.zip"_s), archive_, log(), bar2, label,
                                                       {mod_hash_of(pattern(3 * MIB), name), {}});
        QVERIFY(result.complete);
        QCOMPARE(read_file(archive_), pattern(3 * MIB));
        QCOMPARE(result.hash, giants_md5(archive_));
        QCOMPARE(folder(), QStringList{name + u".zip"_s});
        // The range starts at the size of the kept file, 1048576, which is the first byte not yet
        // there.
        QCOMPARE(server.requests().last().header("Range"), QByteArray("bytes=1048576-"));
        QCOMPARE(log().lines().last(), name + u": Download wird bei 1.0 MB fortgesetzt..."_s);
        // On a resume the bar starts from the kept share instead of 0.
        QCOMPARE(bar2.values(), (std::vector<double>{1.0 / 3.0, 2.0 / 3.0, 1.0}));
    }

    // The body is a single piece, so the stop comes when all bytes are already there. The download
    // is then finished and installed, not thrown away.
    void stop_after_the_last_piece_still_completes()
    {
        LoopbackServer server;
        server.route("/a.zip", Response::text(200, pattern(MIB)));
        RecordingBar bar;
        stop_when_moving(bar);
        RecordingLabel label;
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log(), bar, label));
        QCOMPARE(read_file(archive_), pattern(MIB));
    }

    void failures_keep_the_old_archive_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("retried"); // three attempts, with waits of 1 s and 3 s
        QTest::addColumn<bool>("per_mod"); // a ModFailure: the sync run goes on with the next mod
        QTest::addColumn<qint64>("kept");  // bytes the ".part" keeps at least for a resume; -1: none
        QTest::newRow("404") << QByteArray("/missing.zip") << u"Status 404"_s << false << true << -1LL;
        QTest::newRow("500") << QByteArray("/error.zip") << u"Status 500"_s << true << true << -1LL;
        QTest::newRow("length not a number") << QByteArray("/nan.zip") << u"Content-Length"_s << false << true << -1LL;
        QTest::newRow("negative length") << QByteArray("/negative.zip") << u"Content-Length"_s << false << true << -1LL;
        QTest::newRow("cut short") << QByteArray("/cut.zip") << u"127.0.0.1"_s << true << true << MIB;
        // The server sends all 2097157 bytes but announces 1000 more. What arrived is kept, hence
        // at least the two full pieces.
        QTest::newRow("length lies upwards") << QByteArray("/lie.zip") << u"127.0.0.1"_s << true << true << 2 * MIB;
        QTest::newRow("redirect to file:") << QByteArray("/to-file.zip") << u"file:"_s << false << false << -1LL;
        QTest::newRow("redirect loop") << QByteArray("/loop.zip") << u"zu viele Weiterleitungen"_s << false << false
                                       << -1LL;
        QTest::newRow("stalled before headers")
            << QByteArray("/stall.zip") << u"Zeitüberschreitung"_s << true << false << -1LL;
        QTest::newRow("stalled after a piece")
            << QByteArray("/stall-body.zip") << u"Zeitüberschreitung"_s << true << false << MIB;
        // The announced 1125899906842624 bytes are 1073741824 MB, and the text asks for 4 MB more
        // than that. The check comes before any byte is stored, so no part file is left, and a
        // retry would not help.
        QTest::newRow("too little disk space") << QByteArray("/huge.zip")
                                               << u"Nicht genug Speicherplatz in "_s
                + QDir::toNativeSeparators(dir_.path()) + u": 1073741828.0 MB nötig, "_s
                                               << false << true << -1LL;
    }

    void failures_keep_the_old_archive()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, expected);
        QFETCH(bool, retried);
        QFETCH(bool, per_mod);
        QFETCH(qint64, kept);
        LoopbackServer server;
        const QByteArray body = pattern(2 * MIB + 5);
        server.route("/error.zip", Response::text(500, "oops"));
        Response nan = Response::text(200, body);
        // A number followed by letters must be refused as a whole, not read as 12.
        nan.headers = {{"Content-Length", "12abc"}};
        server.route("/nan.zip", nan);
        Response negative = Response::text(200, body);
        negative.headers = {{"Content-Length", "-5"}};
        server.route("/negative.zip", negative);
        Response cut = Response::text(200, body);
        cut.cut_after = MIB + 100;
        server.route("/cut.zip", cut);
        Response lie = Response::text(200, body);
        lie.headers = {{"Content-Length", QByteArray::number(body.size() + 1000)}};
        server.route("/lie.zip", lie);
        server.route("/to-file.zip", Response::redirect("file:///etc/hostname"));
        server.route("/loop.zip", Response::redirect("/loop.zip"));
        Response stall = Response::text(200, body);
        stall.stall_before_ms = -1;
        server.route("/stall.zip", stall);
        Response stall_body = Response::text(200, body);
        stall_body.stall_after = MIB + 10;
        server.route("/stall-body.zip", stall_body);
        Response huge = Response::text(200, body); // a petabyte announced
        huge.headers = {{"Content-Length", "1125899906842624"}};
        server.route("/huge.zip", huge);

        RecordingBar bar;
        RecordingLabel label;
        // Only the stalled servers meet a short limit; every other row keeps the program's own.
        std::optional<ShortTimeLimits> short_limits;
        // The limits stay in force until the end of the function and so cover the download with
        // its three attempts.
        if (path.startsWith("/stall"))
            short_limits.emplace();
        QString failure;
        bool mod_only = false;
        try {
            download(server.url(QString::fromLatin1(path)), archive_, log(), bar, label);
        } catch (const ModFailure& e) {
            failure = e.text();
            mod_only = true;
        } catch (const Error& e) {
            failure = e.text();
        }
        // If nothing was thrown, the text is still empty and this check fails.
        QVERIFY2(failure.startsWith(u"Download fehlgeschlagen: "_s), qPrintable(failure));
        QVERIFY2(failure.contains(expected), qPrintable(failure));
        QCOMPARE(mod_only, per_mod);
        // Three attempts have two waits between them, 1 s and 3 s. A failure that is not retried
        // records none.
        QCOMPARE(pauses_.recorded(), retried ? (std::vector<qint64>{1000, 3000}) : std::vector<qint64>{});
        const QStringList retries = log().lines().filter(u"neuer Versuch"_s);
        QCOMPARE(retries,
                 retried ? (QStringList{u"Mod: Download unterbrochen, neuer Versuch 2 von 3..."_s,
                                        u"Mod: Download unterbrochen, neuer Versuch 3 von 3..."_s})
                         : QStringList{});
        if (kept < 0)
            expect_old_archive_untouched();
        else
            expect_old_archive_and_prefix(body, kept);
    }

    // The first list holds the answers that may be different a moment later; those in the second
    // end the download at the first try. 501 and 505 show that the 5xx range is not retried as a
    // whole.
    void which_statuses_are_retried_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("retried");
        for (const int status : {408, 429, 500, 502, 503, 504})
            QTest::addRow("%d", status) << status << true;
        for (const int status : {400, 401, 403, 404, 410, 416, 501, 505})
            QTest::addRow("%d", status) << status << false;
    }

    void which_statuses_are_retried()
    {
        QFETCH(int, status);
        QFETCH(bool, retried);
        LoopbackServer server;
        server.route("/a.zip", Response::text(status, "no"));
        RecordingBar bar;
        RecordingLabel label;
        // All of these statuses fail the one mod, with or without retries, so the exception type
        // is the same for both lists.
        QVERIFY_THROWS_EXCEPTION(ModFailure, download(server.url(u"/a.zip"_s), archive_, log(), bar, label));
        QCOMPARE(server.hits("/a.zip"), retried ? 3 : 1);
        QCOMPARE(pauses_.recorded().size(), retried ? std::size_t(2) : std::size_t(0));
        expect_old_archive_untouched();
    }

    void a_body_that_ends_early_without_an_error_is_resumed()
    {
        // The reader ends the first body early without any error from the network layer; the
        // download's own length check sees it, and the next attempt asks for the rest.
        LoopbackServer server;
        const QByteArray body = pattern(2 * MIB + 5);
        Response response = Response::text(200, body);
        response.ranges = true;
        server.route("/a.zip", response);
        // The first body ends after 1048676 bytes, the second is left whole. The cut lies 100
        // bytes past a piece, so the resume starts off a piece boundary.
        const Cutter cutter{MIB + 100, 1};
        RecordingBar bar;
        RecordingLabel label;
        const DownloadResult result = download_archive(server.url(u"/a.zip"_s), archive_, log(), bar, label,
                                                       {mod_hash_of(body), cutter.filter()});
        QVERIFY(result.complete);
        QCOMPARE(read_file(archive_), body);
        // The hash has to cover the bytes of both attempts, the kept ones and the appended rest.
        QCOMPARE(result.hash, mod_hash_of(body));
        QCOMPARE(folder(), QStringList{u"Mod.zip"_s});
        QCOMPARE(log().lines(),
                 (QStringList{u"Mod: Download unterbrochen, neuer Versuch 2 von 3..."_s,
                              u"Mod: Download wird bei 1.0 MB fortgesetzt..."_s}));
        QCOMPARE(pauses_.recorded(), std::vector<qint64>{1000});
        const QList<Request> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QVERIFY(requests[0].header("Range").isNull());
        // All 1048676 bytes that arrived are used, not just the whole piece of 1 MiB.
        QCOMPARE(requests[1].header("Range"), QByteArray("bytes=1048676-"));
    }

    void a_chunked_body_cut_short_is_caught_by_the_list_hash_data()
    {
        QTest::addColumn<int>("cuts");
        QTest::addColumn<bool>("installed");
        // A chunked body has no announced length, so an early end passes for a complete transfer
        // and the mismatch of the hash is the one sign. The part file is then useless for a
        // resume, and the second fetch starts from byte 0.
        QTest::newRow("first fetch cut: fetched once more from byte 0") << 1 << true;
        QTest::newRow("both fetches cut: the mod fails") << 2 << false;
    }

    void a_chunked_body_cut_short_is_caught_by_the_list_hash()
    {
        QFETCH(int, cuts);
        QFETCH(bool, installed);
        LoopbackServer server;
        const QByteArray body = pattern(2 * MIB + 5);
        Response response = Response::text(200, body);
        response.framing = Framing::Chunked;
        server.route("/a.zip", response);
        const Cutter cutter{MIB + 100, cuts};
        RecordingBar bar;
        RecordingLabel label;
        const QString url = server.url(u"/a.zip"_s);
        const QString expected = mod_hash_of(body);
        if (installed) {
            const DownloadResult result =
                download_archive(url, archive_, log(), bar, label, {expected, cutter.filter()});
            QVERIFY(result.complete);
            QCOMPARE(read_file(archive_), body);
            QCOMPARE(result.hash, expected);
            QCOMPARE(folder(), QStringList{u"Mod.zip"_s});
        } else {
            QString failure;
            try {
                download_archive(url, archive_, log(), bar, label, {expected, cutter.filter()});
            } catch (const ModFailure& e) {
                failure = e.text();
            }
            // The hash named as received is that of the first 1048676 bytes, which shows that the
            // cut body itself was checked.
            QCOMPARE(failure,
                     u"Download fehlgeschlagen: "_s + url
                         + u": Mod-Hash stimmt nicht mit der Mod-Liste überein (erwartet "_s + expected
                         + u", erhalten "_s + mod_hash_of(body.left(MIB + 100)) + u')');
            // The mismatching part file is removed. Kept, it would be taken for the start of the
            // archive by the next download.
            expect_old_archive_untouched();
        }
        // Both rows make two requests: after the first mismatch there is one more fetch, and a
        // second mismatch ends it.
        QCOMPARE(server.hits("/a.zip"), 2);
        QVERIFY(log().lines().isEmpty()); // no retry: the transfers themselves looked fine
        QVERIFY(server.requests().last().header("Range").isNull());
    }

    void a_chunked_body_the_server_cuts_is_never_installed()
    {
        // Qt 6.4 reports such a body now as broken, now as complete; either way nothing is
        // installed: a broken transfer is retried and fails, a "complete" one fails the check.
        LoopbackServer server;
        const QByteArray body = pattern(2 * MIB + 5);
        Response response = Response::text(200, body);
        response.framing = Framing::Chunked;
        response.cut_after = MIB + 100;
        server.route("/a.zip", response);
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY_THROWS_EXCEPTION(
            Error, download_archive(server.url(u"/a.zip"_s), archive_, log(), bar, label, {mod_hash_of(body), {}}));
        QCOMPARE(read_file(archive_), QByteArray("OLD ARCHIVE"));
        // The file may exist or not, depending on which way the transfer was reported: a broken
        // one keeps its bytes for a resume, a mismatch removes them. If it is there, it must be a
        // true prefix.
        if (QFileInfo::exists(part_path(archive_)))
            QVERIFY(body.startsWith(read_file(part_path(archive_))));
    }

    void resume_answers_data()
    {
        QTest::addColumn<QByteArray>("part"); // the ".part" an earlier run left
        QTest::addColumn<bool>("ranges");
        QTest::addColumn<qint64>("range_shift");
        QTest::addColumn<bool>("checked");            // the list's hash is passed
        QTest::addColumn<QList<QByteArray>>("asked"); // the Range header of each request, in order
        QTest::addColumn<bool>("continued");          // logged as resumed, else as starting over
        const QByteArray body = pattern(2 * MIB + 5);
        // The kept part has 1048583 bytes, so the header is "bytes=1048583-". The 7 bytes over a
        // piece test a resume in the middle of one.
        const QByteArray from = "bytes=" + QByteArray::number(MIB + 7) + '-';
        QTest::newRow("206 at the right byte: appended")
            << body.left(MIB + 7) << true << 0LL << true << QList<QByteArray>{from} << true;
        // The server's answer starts 10 bytes too late. Appending it would leave a gap, so it is
        // dropped and a second request without a Range takes the whole body.
        QTest::newRow("206 at a later byte: whole body")
            << body.left(MIB + 7) << true << 10LL << true << QList<QByteArray>{from, QByteArray()} << false;
        // The shift cancels the requested start, so the 206 begins at byte 0. It is refused like
        // any other wrong start, and the body is asked for again.
        QTest::newRow("206 from byte 0: whole body")
            << body.left(MIB + 7) << true << -(MIB + 7) << true << QList<QByteArray>{from, QByteArray()} << false;
        // A server that ignores the Range answers 200 with the whole body. That answer is used
        // from the start, so one request is enough.
        QTest::newRow("200: whole body") << body.left(MIB + 7) << false << 0LL << true << QList<QByteArray>{from}
                                         << false;
        // The part has 3145728 bytes but the archive just 2097157. The range starts past the end,
        // which the server refuses with 416.
        QTest::newRow("416 for a longer stale part: whole body")
            << pattern(3 * MIB) << true << 0LL << true << QList<QByteArray>{"bytes=3145728-", QByteArray()} << false;
        // The range fits, so the rest is appended and the log speaks of a resume. The x bytes at
        // the front then spoil the hash, and the archive is fetched again without a Range.
        QTest::newRow("part of an older archive: mismatch, fetched from byte 0")
            << QByteArray(MIB + 7, 'x') << true << 0LL << true << QList<QByteArray>{from, QByteArray()} << true;
        // With no hash in the list there is nothing to compare after the join, so the range in the
        // answer is all that is checked. The two rows below show that a wrong start is refused
        // here as well.
        QTest::newRow("unchecked: appended as it is")
            << body.left(MIB + 7) << true << 0LL << false << QList<QByteArray>{from} << true;
        // Without a mod hash in the list nothing would catch a wrong join later.
        QTest::newRow("unchecked, 206 at an earlier byte: whole body")
            << body.left(MIB + 7) << true << -10LL << false << QList<QByteArray>{from, QByteArray()} << false;
        QTest::newRow("unchecked, 206 at a later byte: whole body")
            << body.left(MIB + 7) << true << 10LL << false << QList<QByteArray>{from, QByteArray()} << false;
    }

    void resume_answers()
    {
        QFETCH(QByteArray, part);
        QFETCH(bool, ranges);
        QFETCH(qint64, range_shift);
        QFETCH(bool, checked);
        QFETCH(QList<QByteArray>, asked);
        QFETCH(bool, continued);
        const QByteArray body = pattern(2 * MIB + 5);
        // Stands for the file an earlier, interrupted run has left. It has to be there before the
        // download begins.
        write_file(part_path(archive_), part);
        LoopbackServer server;
        Response response = Response::text(200, body);
        response.ranges = ranges;
        response.range_shift = range_shift;
        server.route("/a.zip", response);
        RecordingBar bar;
        RecordingLabel label;
        const DownloadResult result = download_archive(server.url(u"/a.zip"_s), archive_, log(), bar, label,
                                                       {checked ? mod_hash_of(body) : QString(), {}});
        QVERIFY(result.complete);
        QCOMPARE(read_file(archive_), body);
        // The result's hash is that of the full body in the unchecked rows too, so it is formed
        // whether or not the list gives one.
        QCOMPARE(result.hash, mod_hash_of(body));
        QCOMPARE(folder(), QStringList{u"Mod.zip"_s});
        QList<QByteArray> sent;
        for (const Request& request : server.requests())
            sent.append(request.header("Range"));
        // A request without the header appears as an empty entry, so this list shows the number of
        // requests, their order and their starting bytes at once.
        QCOMPARE(sent, asked);
        // One line, and only once the answer has shown whether the server continues.
        QCOMPARE(log().lines(),
                 QStringList{continued ? u"Mod: Download wird bei %1 MB fortgesetzt..."_s.arg(format_mb(part.size()))
                                       : u"Mod: Server setzt nicht fort, Download von vorn"_s});
    }

    void a_wrong_total_on_the_resume_takes_the_whole_body()
    {
        // The first answer announced the total; a 206 that names another total is another archive.
        LoopbackServer server;
        const QByteArray body = pattern(2 * MIB + 5);
        Response response = Response::text(200, body);
        response.ranges = true;
        // The resumed answer names a total of 2097162 instead of 2097157. Its starting byte is
        // right, so the total is the one thing that gives it away.
        response.range_total_shift = 5;
        server.route("/a.zip", response);
        const Cutter cutter{MIB + 100, 1};
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(
            download_archive(server.url(u"/a.zip"_s), archive_, log(), bar, label, {mod_hash_of(body), cutter.filter()})
                .complete);
        QCOMPARE(read_file(archive_), body);
        QList<QByteArray> sent;
        for (const Request& request : server.requests())
            sent.append(request.header("Range"));
        // The first fetch is cut, the resume is refused because of the total, and the third takes
        // the whole body from byte 0.
        QCOMPARE(sent, (QList<QByteArray>{QByteArray(), "bytes=1048676-", QByteArray()}));
    }

    void a_failed_write_names_the_system_reason()
    {
        // The ".part" leads to a device that is always full.
        if (!QFileInfo::exists(u"/dev/full"_s))
            QSKIP("no /dev/full here");
        // A write to /dev/full fails with ENOSPC. The link sends the download's own writes there
        // without filling a disk.
        QVERIFY(QFile::link(u"/dev/full"_s, part_path(archive_)));
        LoopbackServer server;
        server.route("/a.zip", Response::text(200, pattern(2 * MIB)));
        RecordingBar bar;
        RecordingLabel label;
        const QString failure = failing_download(server.url(u"/a.zip"_s), bar, label);
        // The text has to be the system's message for this very error, so the cause must still be
        // known when the failure is reported.
        QVERIFY2(failure.contains(system_error_text(ENOSPC)), qPrintable(failure));
        QVERIFY2(!failure.contains(u"Unknown error"_s), qPrintable(failure));
        // A failed write is not retried: waiting a few seconds does not make room.
        QVERIFY(pauses_.recorded().empty());
        expect_old_archive_untouched();
    }

    void a_name_the_file_system_refuses_fails_this_mod_only()
    {
        // 304 characters, over the usual limit of 255 for the archive itself. A shorter name for
        // the part file would not help here.
        const QString refused = dir_.filePath(QString(300, u'n') + u".zip"_s);
        LoopbackServer server;
        server.route("/a.zip", Response::text(200, "PK"));
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY_THROWS_EXCEPTION(ModFailure, download(server.url(u"/a.zip"_s), refused, log(), bar, label));
        // The name is refused before the server is contacted, so nothing is transferred for a file
        // that could not be stored.
        QCOMPARE(server.total_hits(), 0);
        expect_old_archive_untouched();
    }

    void a_part_another_writer_holds_is_left_to_it()
    {
        // Another writer (another program's download of the same mod) has the ".part" open.
        PartFile other(archive_);
        // From here until close below, the other writer holds the part file.
        other.open();
        other.append("the other writer's bytes");
        LoopbackServer server;
        const QByteArray body = pattern(2 * MIB);
        server.route("/a.zip", Response::text(200, body));
        RecordingBar bar;
        RecordingLabel label;
        try {
            download(server.url(u"/a.zip"_s), archive_, log(), bar, label);
            // Reached just when the download did not throw, which would mean that it wrote into a
            // file in use.
            QFAIL("the download shared the other writer's .part");
        } catch (const ModFailure& e) {
            QVERIFY2(e.text().contains(u"wird gerade von einem anderen Programm geschrieben"_s), qPrintable(e.text()));
        }
        // The file is claimed before the request goes out, so a held one costs no transfer, and
        // its content stays as the other writer left it.
        QCOMPARE(server.total_hits(), 0);
        QCOMPARE(read_file(part_path(archive_)), QByteArray("the other writer's bytes"));
        QCOMPARE(read_file(archive_), QByteArray("OLD ARCHIVE"));

        // Once the other writer has let go, the next download takes the file over.
        other.close();
        // The bytes left over are no prefix of the body, so the comparison below shows that none
        // of them got into the archive.
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log(), bar, label));
        QCOMPARE(read_file(archive_), body);
        QCOMPARE(folder(), QStringList{u"Mod.zip"_s});
    }

    void a_limited_reader_is_no_silent_server()
    {
        // Under the speed limit the reader takes Qt's buffer of 4 MiB far slower than the
        // inactivity limit: while the buffer is full the server cannot send, and that is no
        // time-out.
        const ShortTimeLimits limits; // one second
        LoopbackServer server;
        // Twice the size of the buffer, so it does fill up and the sender has to pause.
        const QByteArray body = pattern(8 * MIB);
        server.route("/a.zip", Response::text(200, body));
        // At 3 MB a second, 4 MiB take about 1.3 s to drain, which is longer than the inactivity
        // limit of one second.
        RateLimit limit(3 * LIMIT_MB); // the buffer lasts over a second
        DownloadContext context;
        // The context holds a pointer, so the limit has to outlive the download.
        context.limit = &limit;
        RecordingBar bar;
        RecordingLabel label;
        const DownloadResult result =
            download_archive(server.url(u"/a.zip"_s), archive_, log(), bar, label, {mod_hash_of(body), {}}, context);
        QVERIFY(result.complete);
        QCOMPARE(read_file(archive_), body);
        QCOMPARE(log().lines(), QStringList()); // no retry
        // A time-out would have shown up as a retry, hence as a second request.
        QCOMPARE(server.hits("/a.zip"), 1);
    }

    void stop_at_every_wait_data()
    {
        QTest::addColumn<QString>("wait");
        QTest::newRow("for the headers") << u"headers"_s;
        QTest::newRow("for the body after a piece") << u"body"_s;
        QTest::newRow("while the server trickles") << u"trickle"_s;
        QTest::newRow("before a retry") << u"retry"_s;
    }

    void stop_at_every_wait()
    {
        // The server would hold the download for a minute or more; only the stop can end it
        // within the time the test waits for the worker.
        QFETCH(QString, wait);
        const ShortTimeLimits limits(std::chrono::minutes(10)); // far past the wait for the worker
        const QByteArray body = pattern(2 * MIB);
        LoopbackServer server;
        Response response = Response::text(200, body);
        if (wait == u"headers"_s) {
            response.stall_before_ms = -1;
        } else if (wait == u"body"_s) {
            response.stall_after = MIB + 10;
        } else if (wait == u"trickle"_s) {
            // At this speed the first piece of 1 MiB would take well over a minute and a half, so
            // none is complete when the stop comes.
            response.pace_bytes = 1000; // 10 kB a second
            response.pace_ms = 100;
        } else {
            // 503 is one of the retried statuses, so the download goes into the pause, where the
            // recorder raises the stop.
            response = Response::text(503, "busy");
            std::lock_guard lock(pauses_.mutex);
            pauses_.stop_during = true;
        }
        server.route("/a.zip", response);
        RecordingBar bar;
        RecordingLabel label;
        // Set by the worker: 1 for a finished download, 0 for a stopped one, 2 for a failure. The
        // initial -1 means that it has not returned.
        std::atomic<int> result{-1};
        const QString url = server.url(u"/a.zip"_s);
        // The download blocks its thread, so it gets one of its own and this one stays free to
        // watch the server and raise the stop.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            try {
                result = download(url, archive_, log(), bar, label) ? 1 : 0;
            } catch (const Error&) {
                result = 2;
            }
        }));
        worker->start();
        // The stop must not come too early, or it would be seen before the wait under test. A
        // request at the server means that the client waits for headers; a progress text means
        // that the body has begun.
        if (wait == u"headers"_s)
            QTRY_VERIFY_WITH_TIMEOUT(server.hits("/a.zip") == 1, EVENT_TIMEOUT_MS);
        else if (wait != u"retry"_s)
            QTRY_VERIFY_WITH_TIMEOUT(!label.texts().isEmpty(), EVENT_TIMEOUT_MS); // a piece, or the bytes so far
        if (wait != u"retry"_s)
            stop_event = true;   // before a retry the pause itself is stopped
        QVERIFY(worker->wait()); // joined: the stop ends the download
        // A stop is a normal return of false, not an exception.
        QCOMPARE(result.load(), 0);
        // In this row alone a whole piece had arrived, and it is kept for a resume. The trickled
        // bytes are less than a piece and are dropped.
        if (wait == u"body"_s) {
            expect_old_archive_and_prefix(body, MIB);
        } else {
            expect_old_archive_untouched();
        }
        if (wait == u"trickle"_s) {
            // A piece that takes longer than half a second shows the bytes received so far.
            const QString first = label.texts().first();
            QVERIFY2(first.startsWith(u"0.0/2.0 MB ("_s) && first.endsWith(u" MB/s"_s), qPrintable(first));
            // The text counts bytes within a piece, but the bar moves with complete pieces and so
            // stays at 0.
            QCOMPARE(bar.values(), std::vector<double>{0.0});
        }
        // One wait and no second one: the stop in the pause ends the download before another
        // attempt.
        if (wait == u"retry"_s)
            QCOMPARE(pauses_.recorded(), std::vector<qint64>{1000});
    }

    void untrusted_certificate_refused()
    {
        LoopbackServer server(LoopbackServer::HttpsUntrusted);
        server.route("/a.zip", Response::text(200, "PK"));
        RecordingBar bar;
        RecordingLabel label;
        const QString failure = failing_download(server.url(u"/a.zip"_s), bar, label);
        QVERIFY2(failure.contains(u"TLS-Fehler"_s), qPrintable(failure));
        expect_old_archive_untouched();
    }

    void follows_redirects()
    {
        // The chain starts at a plain HTTP server and ends at an HTTPS one. This direction is
        // allowed, and the target is another server on another port.
        LoopbackServer other(LoopbackServer::Https);
        other.route("/real.zip", Response::text(200, "PK real"));
        LoopbackServer server;
        server.route("/a.zip", Response::redirect("/b.zip", 301));
        // The first hop gives a path on the same server, this one a complete address, so both
        // forms have to be resolved.
        server.route("/b.zip", Response::redirect(other.url(u"/real.zip"_s).toUtf8(), 302));
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log(), bar, label));
        QCOMPARE(read_file(archive_), QByteArray("PK real"));
    }

    // Redirects are followed up to the limit and not one further: a chain of exactly
    // MAX_REDIRECTS hops arrives, one more fails before its last target is asked for.
    void redirect_limit_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("one hop") << 1 << true;
        // The last permitted length. With the next row it pins the limit from both sides.
        QTest::newRow("fifty hops") << 50 << true;
        QTest::newRow("fifty-one hops") << 51 << false;
    }

    void redirect_limit()
    {
        QFETCH(int, hops);
        QFETCH(bool, arrives);
        LoopbackServer server;
        // "/hop/<n>" sends the client to "/hop/<n-1>"; "/hop/0" is the archive.
        server.set_fallback([](const Request& request) {
            const QByteArray prefix = "/hop/";
            if (!request.path.startsWith(prefix))
                return Response::text(404, "no");
            // The number in the path is the count of hops left, so the server needs no state of
            // its own: /hop/2 leads to /hop/1, and that to the archive at /hop/0.
            const int left = request.path.mid(prefix.size()).toInt();
            if (left == 0)
                return Response::text(200, "PK arrived");
            return Response::redirect(prefix + QByteArray::number(left - 1), 302);
        });
        RecordingBar bar;
        RecordingLabel label;
        const QString start = server.url(u"/hop/%1"_s.arg(hops));
        if (arrives) {
            QVERIFY(download(start, archive_, log(), bar, label));
            QCOMPARE(read_file(archive_), QByteArray("PK arrived"));
        } else {
            const QString failure = failing_download(start, bar, label);
            QVERIFY2(failure.contains(u"zu viele Weiterleitungen (mehr als 50)"_s), qPrintable(failure));
            expect_old_archive_untouched();
        }
        QStringList asked;
        for (const Request& request : server.requests())
            asked.append(QString::fromLatin1(request.path));
        asked.removeDuplicates(); // Qt may send a request of the chain again on a new connection
        // A chain of 50 that arrives asks for /hop/50 down to /hop/0, 51 paths. A chain of 51 asks
        // for /hop/51 down to /hop/1, also 51, and fails on the redirect to /hop/0.
        QCOMPARE(asked.size(), arrives ? hops + 1 : hops);
        QCOMPARE(asked.contains(u"/hop/0"_s), arrives);
    }

    void mod_names_are_sent_percent_encoded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("blank") << u"My Mod"_s << QByteArray("/mods/My%20Mod.zip");
        // The letter is sent as its two UTF-8 bytes, C3 and BC.
        QTest::newRow("umlaut") << u"FS25_Gr\u00fcn"_s << QByteArray("/mods/FS25_Gr%C3%BCn.zip");
        // These characters may stand in a path unencoded, and the server has to receive them that
        // way.
        QTest::newRow("url characters kept") << u"a+b&c=(1)'!,;$~@"_s << QByteArray("/mods/a+b&c=(1)'!,;$~@.zip");
    }

    void mod_names_are_sent_percent_encoded()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, path);
        LoopbackServer server;
        server.route(path, Response::text(200, "PK"));
        // The address of the mod list becomes a template with a placeholder for the name. The
        // list's query must not reach the archive address, as the compared path shows.
        const QString address = build_download_url(server.url(u"/modlist.xml?x=1"_s)).replace(u"{}"_s, name);
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(download(address, archive_, log(), bar, label));
        // value(0) gives an empty request when none was made, so the comparison fails in the
        // ordinary way instead of reading past the list.
        QCOMPARE(server.requests().value(0).path, path);
    }

    void runs_on_a_worker_thread()
    {
        LoopbackServer server;
        server.route("/a.zip", Response::text(200, pattern(MIB + 1)));
        RecordingBar bar;
        RecordingLabel label;
        bool ok = false;
        QString failure;
        const QString url = server.url(u"/a.zip"_s);
        // Each round uses a new thread, so the second shows that a download does not depend on
        // anything tied to the thread of the first. It also replaces the archive that the first
        // round installed.
        for (int round = 0; round < 2; ++round) {
            std::unique_ptr<QThread> worker(QThread::create([&] {
                try {
                    ok = download(url, archive_, log(), bar, label);
                } catch (const Error& e) {
                    failure = e.text();
                }
            }));
            worker->start();
            QVERIFY(worker->wait()); // joined: the download ends by itself
            QVERIFY2(ok, qPrintable(failure));
        }
        QCOMPARE(read_file(archive_), pattern(MIB + 1));
    }
};

TILLMESH_TEST_GUILESS_MAIN(DownloadTest)
#include "test_download.moc"
