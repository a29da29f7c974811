// The settings file and the hash cache are read as UTF-8: a file saved in a Windows ANSI code page
// (an editor's "ANSI" choice, or another tool's cache) is refused with a text that says so and
// names the file and the line; a UTF-8 file with a byte order mark is read.

#include "core/error.h"
#include "core/settings.h"
#include "inventory/hash_cache.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/test_main.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using tillmesh::test::failure_of;
using tillmesh::test::write_file;

class TestJsonEncoding : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(dir_->path()));
    }

    void cleanup()
    {
        QDir::setCurrent(QDir::tempPath());
        dir_.reset();
    }

    void ansi_files_are_refused_data()
    {
        QTest::addColumn<bool>("cache");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("line");
        // "Müller" and "Gärtnerei" in Windows-1252: ü is 0xFC, ä is 0xE4.
        QTest::newRow("settings, umlaut in the game folder")
            << false << QByteArray("{\n    \"ls25_folder\": \"C:\\\\Users\\\\M\xfcller\\\\LS25\"\n}") << u"Zeile 2"_s;
        QTest::newRow("settings on one line") << false << QByteArray("{\"server_name\": \"Hof \xe4\"}") << u"Zeile 1"_s;
        QTest::newRow("settings, fault after other umlauts in UTF-8")
            << false << QByteArray("{\n\"a\": \"M\xc3\xbcller\",\n\"b\": \"x\",\n\"c\": \"G\xe4rtnerei\"\n}")
            << u"Zeile 4"_s;
        QTest::newRow("cache, mod name in the code page")
            << true << QByteArray("{\n    \"FS25_G\xe4rtnerei\": {\"hash\": \"0\", \"size\": 1, \"mtime\": 1.0}\n}")
            << u"Zeile 2"_s;
    }

    void ansi_files_are_refused()
    {
        QFETCH(bool, cache);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, line);
        const char* file = cache ? HASH_CACHE_FILE : CONFIG_FILE;
        write_file(QString::fromUtf8(file), bytes);
        const QString failure = failure_of([cache] { cache ? void(load_hash_cache()) : void(load_config()); });
        QVERIFY2(failure.contains(QString::fromUtf8(file)), qPrintable(failure));
        QVERIFY2(failure.contains(u"nicht als UTF-8 gespeichert"_s), qPrintable(failure));
        QVERIFY2(failure.contains(u"ANSI-Codepage"_s), qPrintable(failure));
        QVERIFY2(failure.contains(u'(' + line + u')'), qPrintable(failure));
    }

    void utf8_with_a_byte_order_mark_is_read()
    {
        write_file(QString::fromUtf8(CONFIG_FILE), "\xef\xbb\xbf{\"ls25_folder\": \"C:/Users/M\xc3\xbcller\"}");
        QCOMPARE(QString::fromStdString(load_config()["ls25_folder"].get<std::string>()), u"C:/Users/Müller"_s);
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

TILLMESH_TEST_GUILESS_MAIN(TestJsonEncoding)
#include "test_json_encoding.moc"
