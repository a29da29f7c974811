// The last step of a download: the complete ".part" replaces the archive. When the archive cannot
// be replaced, the download fails with both names and the system's reason, and the complete
// ".part" stays, so nothing fetched is thrown away.

#include "core/error.h"
#include "loopback_server.h"
#include "server/download.h"
#include "support/files.h"
#include "support/recording.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::loopback;
using tillmesh::test::read_file;

class TestDownloadReplace : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
};

TILLMESH_TEST_MAIN(TestDownloadReplace)
#include "test_download_replace.moc"
