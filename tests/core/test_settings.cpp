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

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<tillmesh::test::WorkingFolder> work_; // left before dir_ goes
};

void TestSettings::init()
{
    work_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
    work_ = std::make_unique<tillmesh::test::WorkingFolder>(dir_->path());
    QVERIFY(work_->entered());
}

void TestSettings::no_file_gives_empty_settings()
{
    const Json cfg = tillmesh::load_config();
    QVERIFY(cfg.is_object() && cfg.empty());
}

void TestSettings::refused_documents_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{\"language\": \"de\",}");
    QTest::newRow("array") << QByteArray("[1, 2]");
    QTest::newRow("string") << QByteArray("\"de\"");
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

TILLMESH_TEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
