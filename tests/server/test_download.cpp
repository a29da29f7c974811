// Archive download: pieces, progress, the temporary ".part" file, stop and failures, against real
// HTTP and HTTPS servers on 127.0.0.1.

#include "core/error.h"
#include "core/stop_event.h"
#include "loopback_server.h"
#include "server/download.h"
#include "server/http_get.h"
#include "server/mod_list.h"
#include "support/files.h"
#include "support/network.h"
#include "support/recording.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <optional>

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
        data[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
    return data;
}

// A bar that raises the stop flag as soon as it moves past 0: the download then sees it at the
// next piece.
void stop_when_moving(RecordingBar& bar)
{
    bar.on_set = [](double value) {
        if (value > 0)
            stop_event = true;
    };
}

} // namespace

class DownloadTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString archive_;
    RecordingLog log_;

    QStringList folder() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }

    // Downloads and expects a failure; returns its text.
    QString failing_download(const QString& url, RecordingBar& bar, RecordingLabel& label)
    {
        try {
            download(url, archive_, log_, bar, label);
        } catch (const Error& e) {
            return e.text();
        }
        return {};
    }

    // The old archive is still there, byte for byte, and no temporary file is left.
    void expect_old_archive_untouched()
    {
        QCOMPARE(read_file(archive_), QByteArray("OLD ARCHIVE"));
        QCOMPARE(folder(), QStringList{u"Mod.zip"_s});
    }

private Q_SLOTS:
    void initTestCase()
    {
        trust_test_ca();
    }

    void init()
    {
        stop_event = false;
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
        QTest::newRow("quarter MB rounds to even") << MIB / 4 << 0LL << 1.0
                                                   << u"0.2/0.0 MB (0.0%) \u2022 0.2 MB/s"_s;
        QTest::newRow("three quarters to even") << MIB * 3 / 4 << MIB * 6 << 1.0
                                                << u"0.8/6.0 MB (12.5%) \u2022 0.8 MB/s"_s;
        QTest::newRow("tie below in binary") << MIB * 3 / 20 << MIB << 2.0 // 0.15 is 0.1499999...
                                             << u"0.1/1.0 MB (15.0%) \u2022 0.1 MB/s"_s;
        QTest::newRow("zero elapsed counts as a millisecond") << MIB << MIB * 3 << 0.0
                                                              << u"1.0/3.0 MB (33.3%) \u2022 1000.0 MB/s"_s;
        QTest::newRow("past the total, not clamped") << MIB * 3 << MIB << 3.0
                                                     << u"3.0/1.0 MB (300.0%) \u2022 1.0 MB/s"_s;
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
        QVERIFY(download(server.url(u"/mods/Mod.zip"_s), archive_, log_, bar, label));
        QCOMPARE(read_file(archive_), body);
        QCOMPARE(folder(), QStringList{u"Mod.zip"_s});
        QCOMPARE(bar.values(), (std::vector<double>{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}));
        const QStringList texts = label.texts();
        QCOMPARE(texts.size(), 3);
        QVERIFY2(texts[0].startsWith(u"1.0/3.0 MB (33.3%) \u2022 "_s), qPrintable(texts[0]));
        QVERIFY2(texts[1].startsWith(u"2.0/3.0 MB (66.7%) \u2022 "_s), qPrintable(texts[1]));
        QVERIFY2(texts[2].startsWith(u"3.0/3.0 MB (100.0%) \u2022 "_s), qPrintable(texts[2]));
        QVERIFY(texts[2].endsWith(u" MB/s"_s));
    }

    void last_piece_shorter_and_blanks_in_length()
    {
        LoopbackServer server;
        const QByteArray body = pattern(MIB + MIB / 2);
        Response response = Response::text(200, body);
        response.headers = {{"Content-Length", "  " + QByteArray::number(body.size()) + "  "}};
        server.route("/a.zip", response);
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log_, bar, label));
        QCOMPARE(read_file(archive_), body);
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
        const QByteArray body = pattern(2 * MIB + 10);
        Response response = Response::text(200, body);
        response.framing = static_cast<Framing>(framing);
        server.route("/a.zip", response);
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log_, bar, label));
        QCOMPARE(read_file(archive_), body);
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
        const qint64 coded = gzip(body).size();
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log_, bar, label));
        QCOMPARE(read_file(archive_), body);
        QCOMPARE(label.texts().size(), 2);
        QCOMPARE(bar.values().size(), std::size_t(3));
        QCOMPARE(bar.values()[2], double(2 * MIB) / double(coded));
        QVERIFY2(label.texts()[0].startsWith(u"1.0/0.0 MB ("_s), qPrintable(label.texts()[0]));
    }

    void zero_length_body()
    {
        LoopbackServer server;
        server.route("/a.zip", Response::text(200, QByteArray()));
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log_, bar, label));
        QCOMPARE(read_file(archive_), QByteArray());
        QCOMPARE(folder(), QStringList{u"Mod.zip"_s});
        QCOMPARE(bar.values(), std::vector<double>{0.0});
        QVERIFY(label.texts().isEmpty());
    }

    void new_archive_where_there_was_none()
    {
        QVERIFY(QFile::remove(archive_));
        LoopbackServer server;
        server.route("/a.zip", Response::text(200, "PK new"));
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log_, bar, label));
        QCOMPARE(read_file(archive_), QByteArray("PK new"));
    }

    void stop_before_the_first_piece()
    {
        LoopbackServer server;
        server.route("/a.zip", Response::text(200, pattern(2 * MIB)));
        stop_event = true;
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(!download(server.url(u"/a.zip"_s), archive_, log_, bar, label));
        expect_old_archive_untouched();
        QCOMPARE(bar.values(), std::vector<double>{0.0});
        QVERIFY(label.texts().isEmpty());
    }

    void stop_in_the_middle()
    {
        LoopbackServer server;
        server.route("/a.zip", Response::text(200, pattern(3 * MIB)));
        RecordingBar bar;
        stop_when_moving(bar);
        RecordingLabel label;
        QVERIFY(!download(server.url(u"/a.zip"_s), archive_, log_, bar, label));
        expect_old_archive_untouched();
        QCOMPARE(bar.values(), (std::vector<double>{0.0, 1.0 / 3.0}));
        QCOMPARE(label.texts().size(), 1);
        // The next download runs again from the start.
        stop_event = false;
        RecordingBar bar2;
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log_, bar2, label));
        QCOMPARE(read_file(archive_), pattern(3 * MIB));
    }

    void stop_after_the_last_piece_still_completes()
    {
        LoopbackServer server;
        server.route("/a.zip", Response::text(200, pattern(MIB)));
        RecordingBar bar;
        stop_when_moving(bar);
        RecordingLabel label;
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log_, bar, label));
        QCOMPARE(read_file(archive_), pattern(MIB));
    }

    void failures_keep_the_old_archive_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("body_started"); // whether the body had begun when it failed
        QTest::newRow("404") << QByteArray("/missing.zip") << u"Status 404"_s << false;
        QTest::newRow("500") << QByteArray("/error.zip") << u"Status 500"_s << false;
        QTest::newRow("length not a number") << QByteArray("/nan.zip") << u"Content-Length"_s << false;
        QTest::newRow("negative length") << QByteArray("/negative.zip") << u"Content-Length"_s << false;
        QTest::newRow("cut short") << QByteArray("/cut.zip") << u"127.0.0.1"_s << true;
        QTest::newRow("length lies upwards") << QByteArray("/lie.zip") << u"127.0.0.1"_s << true;
        QTest::newRow("chunked cut short") << QByteArray("/chunk-cut.zip") << u"127.0.0.1"_s << true;
        QTest::newRow("redirect to file:") << QByteArray("/to-file.zip") << u"file:"_s << false;
        QTest::newRow("redirect loop") << QByteArray("/loop.zip") << u"zu viele Weiterleitungen"_s << false;
        QTest::newRow("stalled before headers") << QByteArray("/stall.zip") << u"Zeitüberschreitung"_s << false;
        QTest::newRow("stalled after a piece") << QByteArray("/stall-body.zip") << u"Zeitüberschreitung"_s << true;
    }

    void failures_keep_the_old_archive()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, expected);
        QFETCH(bool, body_started);
        LoopbackServer server;
        const QByteArray body = pattern(2 * MIB + 5);
        server.route("/error.zip", Response::text(500, "oops"));
        Response nan = Response::text(200, body);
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
        Response chunk_cut = Response::text(200, body);
        chunk_cut.framing = Framing::Chunked;
        chunk_cut.cut_after = MIB + 100;
        server.route("/chunk-cut.zip", chunk_cut);
        server.route("/to-file.zip", Response::redirect("file:///etc/hostname"));
        server.route("/loop.zip", Response::redirect("/loop.zip"));
        Response stall = Response::text(200, body);
        stall.stall_before_ms = -1;
        server.route("/stall.zip", stall);
        Response stall_body = Response::text(200, body);
        stall_body.stall_after = MIB + 10;
        server.route("/stall-body.zip", stall_body);

        RecordingBar bar;
        RecordingLabel label;
        // Only the stalled servers meet a short limit; every other row keeps the program's own.
        std::optional<ShortTimeLimits> short_limits;
        if (path.startsWith("/stall"))
            short_limits.emplace();
        const QString failure = failing_download(server.url(QString::fromLatin1(path)), bar, label);
        QVERIFY2(failure.startsWith(u"Download fehlgeschlagen: "_s), qPrintable(failure));
        QVERIFY2(failure.contains(expected), qPrintable(failure));
        expect_old_archive_untouched();
        // A failure before the body leaves bar and label alone. (Once the body has begun, how
        // much of it Qt still hands over after a broken connection depends on timing.)
        if (!body_started) {
            QVERIFY(label.texts().isEmpty());
            QVERIFY(bar.values().empty());
        }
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
        LoopbackServer other(LoopbackServer::Https);
        other.route("/real.zip", Response::text(200, "PK real"));
        LoopbackServer server;
        server.route("/a.zip", Response::redirect("/b.zip", 301));
        server.route("/b.zip", Response::redirect(other.url(u"/real.zip"_s).toUtf8(), 302));
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(download(server.url(u"/a.zip"_s), archive_, log_, bar, label));
        QCOMPARE(read_file(archive_), QByteArray("PK real"));
    }

    void mod_names_are_sent_percent_encoded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("blank") << u"My Mod"_s << QByteArray("/mods/My%20Mod.zip");
        QTest::newRow("umlaut") << u"FS25_Gr\u00fcn"_s << QByteArray("/mods/FS25_Gr%C3%BCn.zip");
        QTest::newRow("url characters kept") << u"a+b&c=(1)'!,;$~@"_s << QByteArray("/mods/a+b&c=(1)'!,;$~@.zip");
    }

    void mod_names_are_sent_percent_encoded()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, path);
        LoopbackServer server;
        server.route(path, Response::text(200, "PK"));
        const QString address = build_download_url(server.url(u"/modlist.xml?x=1"_s)).replace(u"{}"_s, name);
        RecordingBar bar;
        RecordingLabel label;
        QVERIFY(download(address, archive_, log_, bar, label));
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
        for (int round = 0; round < 2; ++round) {
            std::unique_ptr<QThread> worker(QThread::create([&] {
                try {
                    ok = download(url, archive_, log_, bar, label);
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

QTEST_GUILESS_MAIN(DownloadTest)
#include "test_download.moc"
