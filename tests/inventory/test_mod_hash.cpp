/*
 * Checks that an archive's hash is the MD5 of its content followed by its base name in UTF-8, and
 * that the base name is cut correctly from a path. Fixed digests pin down the naming rules on tiny
 * files, while reference_hash supplies the expected value for content too large to write out. The
 * functions ending in _data feed rows to the test of the same name, which runs once per row with a
 * fresh temporary folder. Paths that cannot be hashed must end in an Error that names them.
 */
#include "core/error.h"
#include "inventory/mod_hash.h"
#include "inventory_fixture.h"
#include "support/test_main.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::test;

class TestModHash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void known_values_data()
    {
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        // Digests of the content followed by the base name, taken from Python's hashlib.
        QTest::newRow("empty abc.zip") << u"abc.zip"_s << QByteArray() << u"900150983cd24fb0d6963f7d28e17f72"_s;
        // The base name is abc, so the digest covers the four bytes xabc.
        QTest::newRow("abc.zip holding x") << u"abc.zip"_s << QByteArray("x") << u"6ffeb24dbea49bd0d2a744a144298ac9"_s;
        // A leading dot starts no extension, so the name stays whole and the digest covers x.zip.
        QTest::newRow("archive named .zip keeps .zip")
            << u".zip"_s << QByteArray("x") << u"99e11d4d74111ab0e26828127350db36"_s;
        QTest::newRow("empty .zip") << u".zip"_s << QByteArray() << u"daf4de58883c030f033f07e61debf025"_s;
        // Only the last dot ends the name: a.b.zip gives a.b, and the digest covers xa.b.
        QTest::newRow("two dots keep the first")
            << u"a.b.zip"_s << QByteArray("x") << u"4c68ea1ee61f5c275fd4fcec93ad904b"_s;
        QTest::newRow("only leading dots: whole name")
            << u"..zip"_s << QByteArray("x") << u"de32d85cdf2c3102d180d35ef0e7935a"_s;
        QTest::newRow("leading dot then extension")
            << u".a.zip"_s << QByteArray("x") << u"f958af00b7b188f8e208f36cb7502fd2"_s;
        // The base name has 11 characters but 13 bytes, as Ä and ü take two each; hashing it in
        // another encoding would change the digest.
        QTest::newRow("umlauts and blanks as UTF-8")
            << u"Äpfel Mod ü.zip"_s << QByteArray("x") << u"fa5ed485ef837c284de432ed3de0cbd1"_s;
        QTest::newRow("empty umlaut name")
            << u"Äpfel Mod ü.zip"_s << QByteArray() << u"57c1e3ed59918066e35fcbbce8197ef1"_s;
    }
    void known_values()
    {
        QFETCH(QString, file_name);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(file_name);
        // The file must really carry the row's name, because giants_md5 takes the base name from
        // the path.
        write_file(path, content);
        QCOMPARE(giants_md5(path), expected);
    }

    void base_name_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"mods/abc.zip"_s << u"abc"_s;
        // The backslash counts as a separator on every platform, not only on Windows.
        QTest::newRow("backslash separates") << u"C:\\Spiele\\mods\\abc.zip"_s << u"abc"_s;
        QTest::newRow("mixed separators") << u"C:\\Spiele/mods\\x/abc.zip"_s << u"abc"_s;
        // The folder has to be cut off before the last dot is looked for, or this path would give
        // my.
        QTest::newRow("dot in folder name only") << u"my.mods/abc"_s << u"abc"_s;
        QTest::newRow(".zip") << u"mods/.zip"_s << u".zip"_s;
        QTest::newRow("dots only") << u"mods\\..."_s << u"..."_s;
        QTest::newRow("trailing dot") << u"a."_s << u"a"_s;
        QTest::newRow("two dots") << u"FS25_a.b.zip"_s << u"FS25_a.b"_s;
    }
    void base_name()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(hash_base_name(path), expected);
    }

    // Content spanning several blocks, with a tail that fills no whole block, for both block sizes.
    void larger_than_one_block_data()
    {
        QTest::addColumn<qsizetype>("block_size");
        QTest::newRow("program's block") << HASH_BLOCK_SIZE;
        QTest::newRow("4096") << qsizetype(4096);
        QTest::newRow("odd block") << qsizetype(1000);
    }
    void larger_than_one_block()
    {
        QFETCH(qsizetype, block_size);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Left uninitialized because the loop below sets each byte.
        QByteArray content(3 * HASH_BLOCK_SIZE + 4096 + 123, Qt::Uninitialized);
        // The fixed seed gives the same bytes in every row, so all block sizes must arrive at the
        // same digest.
        QRandomGenerator generator(42);
        for (char& c : content)
            c = static_cast<char>(generator.bounded(256));
        const QString path = dir.filePath(u"FS25_Groß.Mod.zip"_s);
        write_file(path, content);
        QCOMPARE(giants_md5(path, block_size), reference_hash(content, u"FS25_Groß.Mod"_s));
    }

    void folder_cannot_be_hashed()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"x.zip"_s);
        make_folder(path);
        // QFAIL covers the case that nothing is thrown; an exception of another type is not caught
        // here and fails the test as well.
        try {
            giants_md5(path);
            QFAIL("hashing a folder succeeded");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(QDir::toNativeSeparators(path)), qPrintable(e.text()));
            // The message must also say that the path is a folder (Ordner), so that this case
            // differs from an ordinary read error.
            QVERIFY2(e.text().contains(u"Ordner"_s), qPrintable(e.text()));
        }
    }

    void missing_file_fails()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"weg.zip"_s);
        try {
            giants_md5(path);
            QFAIL("hashing a missing file succeeded");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(QDir::toNativeSeparators(path)), qPrintable(e.text()));
        }
    }
};

TILLMESH_TEST_GUILESS_MAIN(TestModHash)
#include "test_mod_hash.moc"
