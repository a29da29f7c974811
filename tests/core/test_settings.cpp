/*
 * Checks the settings from file to use: loading refuses damaged documents, changes keep the order
 * of the members through a save and a reload, and unusable download choices fall back to defaults
 * and are reported. One test lets four threads read a Settings object while the main thread writes
 * to it. The tests share dir_ and work_, which init() renews before each test function and data
 * row, so no settings file carries over.
 */
#include "core/error.h"
#include "core/settings.h"
#include "support/files.h"
#include "support/test_main.h"
#include "support/working_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using tillmesh::Json;

class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void no_file_gives_empty_settings();
    void refused_documents_data();
    void refused_documents();
    void set_keeps_places_and_appends();
    void readers_get_values_while_the_ui_thread_writes();
    void download_settings_data();
    void download_settings();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<tillmesh::test::WorkingFolder> work_; // left before dir_ goes
};

void TestSettings::init()
{
    // The old folder has to be left before the next line's assignment deletes it. Without this
    // reset, the old WorkingFolder would also be destroyed only after the new one was entered.
    work_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    work_ = std::make_unique<tillmesh::test::WorkingFolder>(dir_->path());
    QVERIFY(work_->entered());
}

void TestSettings::no_file_gives_empty_settings()
{
    const Json cfg = tillmesh::load_config();
    // A Json null would pass empty() too, so is_object() is checked as well: a missing file counts
    // as settings without members, not as an error.
    QVERIFY(cfg.is_object() && cfg.empty());
}

void TestSettings::refused_documents_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{\"language\": \"de\",}");
    QTest::newRow("array") << QByteArray("[1, 2]");
    QTest::newRow("string") << QByteArray("\"de\"");
    // An empty file is refused, unlike a missing one, which loads as empty settings.
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("invalid UTF-8") << QByteArray("{\"a\": \"\xff\"}");
}

void TestSettings::refused_documents()
{
    QFETCH(QByteArray, content);
    tillmesh::test::write_settings_bytes(content);
    try {
        tillmesh::load_config();
        QFAIL("accepted");
    } catch (const tillmesh::Error& e) {
        QVERIFY2(e.text().contains(u"tillmesh_config.json"_s), qPrintable(e.text()));
    }
    QCOMPARE(tillmesh::test::read_file(QString::fromUtf8(tillmesh::CONFIG_FILE)), content);
}

void TestSettings::set_keeps_places_and_appends()
{
    tillmesh::Settings cfg(Json{{"modlist_url", "http://a"}, {"extra", 7}});
    cfg.set_text("ls25_folder", u"D:\\LS25 Müller"_s);
    cfg.set_text("modlist_url", u"http://b"_s);
    tillmesh::save_config(cfg);
    const Json back = tillmesh::load_config();
    // ls25_folder was set first but is new and goes to the end; modlist_url existed and keeps the
    // first place. The four backslashes are two in the JSON text and one in the value, and dump()
    // leaves "ü" unescaped.
    const std::string expected =
        "{\"modlist_url\":\"http://b\",\"extra\":7,\"ls25_folder\":\"D:\\\\LS25 M\u00fcller\"}";
    QCOMPARE(back.dump(), expected);
    QCOMPARE(cfg.text("ls25_folder").value(), u"D:\\LS25 Müller"_s);
    QVERIFY(!cfg.text("extra").has_value()); // not a text
    QVERIFY(!cfg.text("absent").has_value());
}

void TestSettings::readers_get_values_while_the_ui_thread_writes()
{
    tillmesh::Settings cfg;
    std::atomic<bool> done{false};
    // A failed QVERIFY in a reader would only leave its lambda, so the readers count what is wrong
    // and the main thread checks the sum after joining them.
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                const auto url = cfg.text("modlist_url");
                if (url && !url->startsWith(u"http://host"_s))
                    ++bad;
                const Json all = cfg.snapshot();
                if (!all.is_object())
                    ++bad;
            }
        });
    }
    // The first 50 rounds add key0 to key49, so the object grows under the readers; after that its
    // members are overwritten.
    for (int i = 0; i < 20000; ++i) {
        cfg.set_text("modlist_url", u"http://host%1/mods.xml"_s.arg(i));
        cfg.set("key" + std::to_string(i % 50), Json(i));
    }
    done = true;
    for (auto& reader : readers)
        reader.join();
    QCOMPARE(bad.load(), 0);
    QCOMPARE(cfg.text("modlist_url").value(), u"http://host19999/mods.xml"_s);
}

void TestSettings::download_settings_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<int>("parallel");
    QTest::addColumn<double>("limit");
    QTest::addColumn<QString>("invalid_parallel"); // null: valid
    QTest::addColumn<QString>("invalid_limit");
    QTest::newRow("absent: defaults, silently") << u"{}"_s << 3 << 0.0 << QString() << QString();
    QTest::newRow("the range's ends") << uR"({"parallel_downloads": "1", "download_limit_mbs": "0"})"_s << 1 << 0.0
                                      << QString() << QString();
    QTest::newRow("six, blanks around, a decimal comma")
        << uR"({"parallel_downloads": " 6 ", "download_limit_mbs": "2,5"})"_s << 6 << 2.5 << QString() << QString();
    QTest::newRow("a decimal point") << uR"({"download_limit_mbs": "50.25"})"_s << 3 << 50.25 << QString() << QString();
    // 7 lies above the upper end 6: it is replaced by the default 3, not cut down to 6, and handed
    // back as invalid.
    QTest::newRow("out of range and negative")
        << uR"({"parallel_downloads": "7", "download_limit_mbs": "-1"})"_s << 3 << 0.0 << u"7"_s << u"-1"_s;
    QTest::newRow("zero downloads, a limit that is no number")
        << uR"({"parallel_downloads": "0", "download_limit_mbs": "schnell"})"_s << 3 << 0.0 << u"0"_s << u"schnell"_s;
    QTest::newRow("empty texts") << uR"({"parallel_downloads": "", "download_limit_mbs": ""})"_s << 3 << 0.0 << u""_s
                                 << u""_s;
    // The number 2 would be in range, but only texts count: it is refused and reported as its JSON
    // text, like null.
    QTest::newRow("not texts") << uR"({"parallel_downloads": 2, "download_limit_mbs": null})"_s << 3 << 0.0 << u"2"_s
                               << u"null"_s;
    QTest::newRow("an exponent, a fraction of downloads")
        << uR"({"parallel_downloads": "2.5", "download_limit_mbs": "1e3"})"_s << 3 << 0.0 << u"2.5"_s << u"1e3"_s;
    QTest::newRow("inf") << uR"({"download_limit_mbs": "inf"})"_s << 3 << 0.0 << QString() << u"inf"_s;
}

void TestSettings::download_settings()
{
    QFETCH(QString, document);
    QFETCH(int, parallel);
    QFETCH(double, limit);
    QFETCH(QString, invalid_parallel);
    QFETCH(QString, invalid_limit);
    const tillmesh::Settings cfg(Json::parse(document.toStdString()));
    const tillmesh::DownloadSettings chosen = tillmesh::download_settings(cfg);
    QCOMPARE(chosen.parallel, parallel);
    QCOMPARE(chosen.limit_mbs, limit);
    // Presence is compared on its own because a null QString equals an empty one: the "empty
    // texts" row must report an empty text, and the next line alone would also accept no report.
    QCOMPARE(chosen.invalid_parallel.has_value(), !invalid_parallel.isNull());
    QCOMPARE(chosen.invalid_parallel.value_or(QString()), invalid_parallel);
    QCOMPARE(chosen.invalid_limit.has_value(), !invalid_limit.isNull());
    QCOMPARE(chosen.invalid_limit.value_or(QString()), invalid_limit);
}

TILLMESH_TEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
