// Putting a finished file in the place of another: the target is replaced in one step, and a
// refused replace leaves both files as they were and names both with the system's reason. What
// an interrupted write leaves beside a file is removed, and nothing else.

#include "core/atomic_file.h"
#include "core/error.h"
#include "support/files.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

using namespace Qt::StringLiterals;
using tillmesh::test::folder_listing;
using tillmesh::test::make_folder;
using tillmesh::test::read_file;
using tillmesh::test::write_file;

// Every test works in a QTemporaryDir of its own, so no case sees the files of another. A slot
// ending in _data fills the rows for the slot without that ending; Qt Test pairs them by name, so
// both must be renamed together.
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
        // Each round adds 29 characters: a temporary folder of 20 characters grows in ten rounds
        // to 310. The length comes from many short names because file systems limit a single name
        // too, commonly to 255.
        while (long_path && folder.size() < 300)
            folder += u"/Unterordner mit langem Namen"_s;
        QVERIFY(QDir().mkpath(folder));
        const QDir dir(folder);
        const QString part = dir.filePath(u"Mod Ü.zip.part"_s);
        const QString archive = dir.filePath(u"Mod Ü.zip"_s);
        write_file(part, "new bytes");
        // The old content is the longer one: if the new bytes were written over it without cutting
        // the file, its tail would remain and the comparison below would fail.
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
        // A file cannot be renamed over a folder. The content shows afterwards that the folder was
        // neither removed nor emptied to make room.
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

        // Stays empty when nothing is thrown, so a replace that returns normally fails at the
        // first check after the catch.
        QString message;
        try {
            tillmesh::replace_file(part, archive);
        } catch (const tillmesh::Error& error) {
            message = error.text();
        }
        QVERIFY2(!message.isEmpty(), "the refused replace was reported as success");
        // filePath() gives forward slashes while the message uses the system's own form,
        // backslashes on Windows, so both paths are converted before the search.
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

    void removes_only_what_interrupted_writes_left_data()
    {
        // Entries of the folder (a trailing "/" makes a folder); what is left of them afterwards.
        QTest::addColumn<QStringList>("entries");
        // Names without their folder, in the order the function must return them: the lists are
        // compared element by element, so 000000 stands before aB3xY9.
        QTest::addColumn<QStringList>("removed");
        QTest::newRow("temporary files beside the file")
            << QStringList{u"tillmesh_config.json"_s, u"tillmesh_config.json.aB3xY9"_s,
                           u"tillmesh_config.json.000000"_s}
            << QStringList{u"tillmesh_config.json.000000"_s, u"tillmesh_config.json.aB3xY9"_s};
        QTest::newRow("temporary files without the file")
            << QStringList{u"tillmesh_config.json.QwErTy"_s} << QStringList{u"tillmesh_config.json.QwErTy"_s};
        // Apart from the file itself, each name misses the pattern (full file name, dot, six ASCII
        // letters or digits) in one way: bak has three characters, aB3xY five, aB3xY90 seven,
        // aB-xY9 a hyphen; the others have a further ending, no dot, a letter in front, another
        // file's name or an umlaut.
        QTest::newRow("names that are no temporary file of it") << QStringList{
            u"tillmesh_config.json"_s,         u"tillmesh_config.json.bak"_s,     u"tillmesh_config.json.aB3xY"_s,
            u"tillmesh_config.json.aB3xY90"_s, u"tillmesh_config.json.aB-xY9"_s,  u"tillmesh_config.json.aB3xY9.zip"_s,
            u"tillmesh_config.jsonXaB3xY9"_s,  u"xtillmesh_config.json.aB3xY9"_s, u"mod_hash_cache.json.aB3xY9"_s,
            u"tillmesh_config.json.äB3xY9"_s} << QStringList{};
        // The folder's name fits the pattern, but only files may go. It comes first in the list so
        // that it exists when inner.txt is written into it.
        QTest::newRow("a folder named like one")
            << QStringList{u"tillmesh_config.json.aB3xY9/"_s, u"tillmesh_config.json.aB3xY9/inner.txt"_s}
            << QStringList{};
    }

    void removes_only_what_interrupted_writes_left()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, removed);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QDir dir(root.path());
        for (const QString& entry : entries) {
            if (entry.endsWith(u'/'))
                make_folder(dir.filePath(entry));
            else
                write_file(dir.filePath(entry), "bytes");
        }
        const QStringList before = folder_listing(dir.path());

        QCOMPARE(tillmesh::remove_interrupted_writes(dir.filePath(u"tillmesh_config.json"_s)), removed);

        // Taking the removed names out of the earlier listing leaves what must still be there; one
        // file deleted too many or too few makes the lists differ.
        QStringList expected = before;
        for (const QString& name : removed)
            expected.removeOne(name);
        QCOMPARE(folder_listing(dir.path()), expected);
        if (dir.exists(u"tillmesh_config.json"_s))
            QCOMPARE(read_file(dir.filePath(u"tillmesh_config.json"_s)), QByteArray("bytes"));
    }

    // The names come from Qt's own temporary file naming (QTemporaryFile and QSaveFile share it),
    // not from a guess of it: many of them, so every kind of character Qt puts there shows up.
    void removes_the_temporary_files_qt_names()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString target = QDir(root.path()).filePath(u"mod_hash_cache.json"_s);
        write_file(target, "{}");
        for (int i = 0; i < 50; ++i) {
            // The template has no XXXXXX, so Qt appends a dot and six characters of its own choice
            // to the target's name.
            QTemporaryFile left_behind(target);
            // Otherwise the destructor would delete the file at the end of each round; left alone,
            // it is like one from a program that was cut off.
            left_behind.setAutoRemove(false);
            QVERIFY2(left_behind.open(), qPrintable(left_behind.errorString()));
            QCOMPARE(left_behind.write("half"), 4);
            QVERIFY(!left_behind.fileName().isEmpty()); // gives an unnamed file (Linux) its name
        }
        QCOMPARE(folder_listing(root.path()).size(), 51);

        QCOMPARE(tillmesh::remove_interrupted_writes(target).size(), 50);
        QCOMPARE(folder_listing(root.path()), QStringList{u"mod_hash_cache.json"_s});
    }

    // A write that is still going on (another copy of the program in the same folder) keeps its
    // temporary file and commits.
    void a_write_in_progress_goes_through()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString target = QDir(root.path()).filePath(u"tillmesh_config.json"_s);
        write_file(target, "old");
        QSaveFile writing(target);
        QVERIFY(writing.open(QIODevice::WriteOnly));
        QCOMPARE(writing.write("new"), 3);
        // Moves the bytes out of the object's buffer into its temporary file, so the removal meets
        // a file with content that is still being written.
        QVERIFY(writing.flush());

        QCOMPARE(tillmesh::remove_interrupted_writes(target), QStringList{});

        // commit() renames the temporary file over the target, so it would fail here if that file
        // had been removed. Until then the target holds the old bytes.
        QVERIFY2(writing.commit(), qPrintable(writing.errorString()));
        QCOMPARE(read_file(target), QByteArray("new"));
        QCOMPARE(folder_listing(root.path()), QStringList{u"tillmesh_config.json"_s});
    }
};

TILLMESH_TEST_APPLESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
