// Two programs on one mods folder: two real processes (the sync driver) with working folders of
// their own and one game folder, against one folder-serving game server.

#include "sync_fixture.h"

#include "core/json_file.h"
#include "core/megabytes.h"
#include "core/settings.h"
#include "inventory/mods_folder_lock.h"
#include "mod_server.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using tillmesh::mod_server::ModServer;

namespace tillmesh::test {

namespace {

constexpr qsizetype ARCHIVE_SIZE = 3 * 1024 * 1024; // three pieces: the first one is held

// A sync driver running in `work` (a folder with its own settings file).
struct Driver {
    QProcess process;

    Driver(const QString& work, const QStringList& arguments)
    {
        const QString program =
            QStandardPaths::findExecutable(u"sync_driver"_s, {QCoreApplication::applicationDirPath()});
        if (program.isEmpty())
            throw std::runtime_error("sync_driver is not beside the test program");
        process.setWorkingDirectory(work);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
    }
    ~Driver()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(EVENT_TIMEOUT_MS);
        }
    }
    // Everything printed so far, as lines.
    QStringList lines()
    {
        output += process.readAll();
        QStringList all = QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
        for (QString& line : all)
            if (line.endsWith(u'\r'))
                line.chop(1);
        return all;
    }
    bool finished_well()
    {
        return process.waitForFinished(EVENT_TIMEOUT_MS) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
    QByteArray output;
};

QString make_work_folder(const SyncFolders& f, const QString& name, const QString& modlist_url)
{
    const QString work = f.dir.filePath(name);
    make_folder(work);
    Json cfg = Json::object();
    cfg["ls25_folder"] = f.game.toStdString();
    cfg["modlist_url"] = modlist_url.toStdString();
    cfg["language"] = "de";
    save_json(work + u'/' + QString::fromUtf8(CONFIG_FILE), cfg);
    return work;
}

} // namespace

class TestTwoPrograms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void a_second_program_leaves_the_folder_alone_data();
    void a_second_program_leaves_the_folder_alone();
};

void TestTwoPrograms::a_second_program_leaves_the_folder_alone_data()
{
    QTest::addColumn<bool>("first_killed");
    // The second program starts while the first one holds the folder, mid-download.
    QTest::newRow("first still running") << false;
    // The first one was killed there: its lock file is left and taken over.
    QTest::newRow("first killed") << true;
}

void TestTwoPrograms::a_second_program_leaves_the_folder_alone()
{
    QFETCH(bool, first_killed);
    SyncFolders f;
    const QByteArray served = archive_bytes("B v2", ARCHIVE_SIZE);
    write_file(f.served(u"B.zip"_s), served);
    ModServer server(f.server);
    const QString one = make_work_folder(f, u"one"_s, server.modlist_url());
    const QString two = make_work_folder(f, u"two"_s, server.modlist_url());
    const QString part = f.mod(u"B.zip.part"_s);
    const QString lock_file = f.mod(QString::fromLatin1(MODS_FOLDER_LOCK_FILE));

    Driver first(one, {u"--hold"_s});
    QTRY_VERIFY_WITH_TIMEOUT(first.lines().contains(u"gehalten"_s), EVENT_TIMEOUT_MS);
    const qint64 held_bytes = QFileInfo(part).size();
    QVERIFY(held_bytes > 0 && held_bytes < ARCHIVE_SIZE);
    QVERIFY(QFile::exists(lock_file));
    if (first_killed) {
        first.process.kill();
        QVERIFY(first.process.waitForFinished(EVENT_TIMEOUT_MS));
        QVERIFY(QFile::exists(lock_file)); // nobody removed it
    }

    Driver second(two, {});
    QVERIFY(second.finished_well());
    if (first_killed) {
        // The second program takes the folder over and resumes the first one's ".part".
        const QStringList lines = second.lines();
        QVERIFY2(lines.contains(u"B: Download wird bei %1 MB fortgesetzt..."_s.arg(format_mb(held_bytes))),
                 qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.last(), u"FERTIG"_s);
    } else {
        const QString in_use = u"Der Mods-Ordner wird gerade von einem anderen Tillmesh-Fenster verwendet: "_s
            + QDir::toNativeSeparators(f.mods);
        QCOMPARE(second.lines(), QStringList{in_use});
        QCOMPARE(QFileInfo(part).size(), held_bytes); // not a byte written by the second
        first.process.write("\n");
        first.process.closeWriteChannel();
        QVERIFY(first.finished_well());
        QCOMPARE(first.lines().last(), u"FERTIG"_s);
        // Once the first is done, the second can start again: the folder is its own now.
        Driver again(two, {});
        QVERIFY(again.finished_well());
        QCOMPARE(again.lines(),
                 (QStringList{u"Server laden..."_s, u"Lade Hash Cache..."_s,
                              u"Kein Hash Cache gefunden. Erstelle Cache..."_s, u"B: neu gehasht"_s,
                              u"Alles aktuell: 1 Mods"_s, u"FERTIG"_s}));
    }
    QCOMPARE(read_file(f.mod(u"B.zip"_s)), served);
    QVERIFY(!QFile::exists(part));
    QVERIFY(!QFile::exists(lock_file));
}

} // namespace tillmesh::test

TILLMESH_TEST_GUILESS_MAIN(tillmesh::test::TestTwoPrograms)
#include "test_two_programs.moc"
