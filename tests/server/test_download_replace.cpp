// The last step of a download: the complete ".part" replaces the archive. When the archive cannot
// be replaced, the download fails with both names and the system's reason, and the complete
// ".part" stays, so nothing fetched is thrown away.

#include "core/durable_steps.h"
#include "core/error.h"
#include "core/stop_event.h"
#include "loopback_server.h"
#include "server/download.h"
#include "support/files.h"
#include "support/recording.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::loopback;
using tillmesh::test::read_file;

class TestDownloadReplace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The complete ".part" is on stable storage, with every byte, before it replaces the archive:
    // a power loss right after the replace can never leave an archive whose bytes never reached
    // the disk.
    void the_part_is_on_disk_before_it_replaces_the_archive()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString archive = dir.filePath(u"Mod.zip"_s);
        tillmesh::test::write_file(archive, "OLD ARCHIVE");
        const QByteArray body(9 * 1024 * 1024 + 17, 'y'); // more than one write-back step
        LoopbackServer server;
        server.route("/mods/Mod.zip", Response::text(200, body));

        struct Seen {
            DurableStep step;
            QString path;
            QString target;
            qint64 size; // of `path` at that moment
        };
        std::mutex mutex;
        std::vector<Seen> seen;
        install_durable_step_observer([&](const DurableEvent& event) {
            const std::lock_guard lock(mutex);
            seen.push_back({event.step, event.path, event.target, QFileInfo(event.path).size()});
        });
        test::RecordingLog log;
        test::RecordingBar bar;
        test::RecordingLabel label;
        const bool complete = download(server.url(u"/mods/Mod.zip"_s), archive, log, bar, label);
        install_durable_step_observer({});
        QVERIFY(complete);
        QCOMPARE(read_file(archive), body);

        const QString part = QFileInfo(archive + u".part"_s).absoluteFilePath();
        std::vector<Seen> of_part;
        for (const Seen& event : seen)
            if (QFileInfo(event.path).absoluteFilePath() == part)
                of_part.push_back(event);
        QCOMPARE(of_part.size(), std::size_t(2));
        QCOMPARE(of_part[0].step, DurableStep::Synced);
        QCOMPARE(of_part[0].size, body.size());
        QCOMPARE(of_part[1].step, DurableStep::Replacing);
        QCOMPARE(QFileInfo(of_part[1].target).absoluteFilePath(), QFileInfo(archive).absoluteFilePath());
    }

    void an_archive_that_cannot_be_replaced_keeps_the_complete_part()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A folder with content in the archive's place: no system replaces it with a file.
        const QString archive = dir.filePath(u"Mod.zip"_s);
        QVERIFY(QDir().mkpath(archive + u"/inhalt"_s));
        const QByteArray body(3 * 1024 * 1024 + 17, 'x');
        LoopbackServer server;
        server.route("/mods/Mod.zip", Response::text(200, body));

        test::RecordingLog log;
        test::RecordingBar bar;
        test::RecordingLabel label;
        QString failure;
        try {
            download(server.url(u"/mods/Mod.zip"_s), archive, log, bar, label);
        } catch (const Error& error) {
            failure = error.text();
        }

        QVERIFY2(failure.startsWith(u"Download fehlgeschlagen: "_s), qPrintable(failure));
        QVERIFY2(failure.contains(u"konnte nicht durch "_s) && failure.contains(u"Mod.zip.part"_s),
                 qPrintable(failure));
        QCOMPARE(read_file(archive + u".part"_s), body);
        QVERIFY(QFileInfo(archive + u"/inhalt"_s).isDir());
    }

    // An archive that another program holds open (the game, on Windows) cannot be replaced: the
    // download waits for it, Stop ends that wait, and after the wait the mod fails with a text
    // that says why; the complete ".part" stays for the next run either way.
    void an_archive_held_by_another_program_data()
    {
        QTest::addColumn<bool>("stop_while_waiting");
        QTest::newRow("Stop while waiting") << true;
        QTest::newRow("held for the whole wait") << false;
    }

    void an_archive_held_by_another_program()
    {
        QFETCH(bool, stop_while_waiting);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        {
            // Decided here and now: where an open handle does not block a replace (POSIX, or a
            // Wine that does not enforce it) there is nothing to wait for.
            const QString probe = dir.filePath(u"probe.zip"_s);
            tillmesh::test::write_file(probe, "held");
            const QString replacement = probe + u".new"_s;
            tillmesh::test::write_file(replacement, "new");
            QFile holder(probe);
            QVERIFY(holder.open(QIODevice::ReadOnly));
            std::error_code error;
            std::filesystem::rename(std::filesystem::path(replacement.toStdU16String()),
                                    std::filesystem::path(probe.toStdU16String()), error);
            if (!error)
                QSKIP("this system replaces a file that another handle holds open (POSIX; a Wine that does "
                      "not enforce Windows' sharing rules)");
        }
        const QString archive = dir.filePath(u"Mod.zip"_s);
        tillmesh::test::write_file(archive, "OLD ARCHIVE");
        QFile game(archive);
        QVERIFY(game.open(QIODevice::ReadOnly)); // held as the running game holds its archives
        const QByteArray body(2 * 1024 * 1024 + 5, 'z');
        LoopbackServer server;
        server.route("/mods/Mod.zip", Response::text(200, body));
        stop_event = false;
        if (stop_while_waiting) {
            install_durable_step_observer([](const DurableEvent& event) {
                if (event.step == DurableStep::Replacing)
                    stop_event = true; // pressed as the replace begins to wait
            });
        }
        test::RecordingLog log;
        test::RecordingBar bar;
        test::RecordingLabel label;
        QString failure;
        bool complete = false;
        try {
            complete = download(server.url(u"/mods/Mod.zip"_s), archive, log, bar, label);
        } catch (const ModFailure& error) {
            failure = error.text();
        }
        install_durable_step_observer({});
        stop_event = false;
        game.close();
        QVERIFY(!complete);
        QCOMPARE(failure,
                 stop_while_waiting ? QString()
                                    : u"Mod: wird von einem anderen Programm verwendet (läuft das Spiel?)"_s);
        QCOMPARE(read_file(archive), QByteArray("OLD ARCHIVE"));
        QCOMPARE(read_file(archive + u".part"_s), body);
    }
};

TILLMESH_TEST_MAIN(TestDownloadReplace)
#include "test_download_replace.moc"
