// Putting a finished file in the place of another: the target is replaced in one step, and a
// refused replace leaves both files as they were and names both with the system's reason.

#include "core/atomic_file.h"
#include "core/error.h"
#include "support/files.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using tillmesh::test::read_file;
using tillmesh::test::write_file;

class TestAtomicFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replace_puts_the_new_file_in_place_data()
    {
        QTest::addColumn<bool>("target_exists");
        QTest::addColumn<bool>("long_path");
        QTest::newRow("over an old archive") << true << false;
        QTest::newRow("no archive yet") << false << false;
        QTest::newRow("path of 300+ characters") << true << true;
    }

    void replace_puts_the_new_file_in_place()
    {
        QFETCH(bool, target_exists);
        QFETCH(bool, long_path);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QString folder = root.path();
        while (long_path && folder.size() < 300)
            folder += u"/Unterordner mit langem Namen"_s;
        QVERIFY(QDir().mkpath(folder));
        const QDir dir(folder);
        const QString part = dir.filePath(u"Mod Ü.zip.part"_s);
        const QString archive = dir.filePath(u"Mod Ü.zip"_s);
        write_file(part, "new bytes");
        if (target_exists)
            write_file(archive, "old bytes, longer than the new ones");

        tillmesh::replace_file(part, archive);

        QCOMPARE(read_file(archive), QByteArray("new bytes"));
        QVERIFY(!QFile::exists(part));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"Mod Ü.zip"_s});
    }

    void a_refused_replace_keeps_both_files_data()
    {
        QTest::addColumn<QString>("case_name");
        QTest::newRow("target is a folder with content") << u"folder"_s;
        QTest::newRow("new file is missing") << u"missing"_s;
    }

    void a_refused_replace_keeps_both_files()
    {
        QFETCH(QString, case_name);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString part = dir.filePath(u"a.zip.part"_s);
        const QString archive = dir.filePath(u"a.zip"_s);
        if (case_name == u"folder"_s) {
            write_file(part, "finished download");
            QVERIFY(QDir().mkpath(archive));
            write_file(archive + u"/inside.txt"_s, "kept");
        } else {
            write_file(archive, "old archive");
        }

        QString message;
        try {
            tillmesh::replace_file(part, archive);
        } catch (const tillmesh::Error& error) {
            message = error.text();
        }
        QVERIFY2(!message.isEmpty(), "the refused replace was reported as success");
        QVERIFY2(message.contains(QDir::toNativeSeparators(archive))
                     && message.contains(QDir::toNativeSeparators(part)),
                 qPrintable(message));
        // The system's reason follows the two names.
        QVERIFY2(!message.endsWith(u": "_s) && message.section(u": "_s, -1).size() > 3, qPrintable(message));

        if (case_name == u"folder"_s) {
            QCOMPARE(read_file(part), QByteArray("finished download")); // the download is not lost
            QCOMPARE(read_file(archive + u"/inside.txt"_s), QByteArray("kept"));
        } else {
            QCOMPARE(read_file(archive), QByteArray("old archive"));
            QVERIFY(!QFile::exists(part));
        }
    }
};

TILLMESH_TEST_APPLESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
