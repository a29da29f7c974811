#include "core/error.h"
#include "core/json_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using tillmesh::Json;

namespace {

QByteArray read_all(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void write_all(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestJsonFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exact_bytes();
    void floats_read_back_identically_data();
    void floats_read_back_identically();
    void existing_keys_keep_their_places();
    void missing_file_is_an_empty_object();
    void unparsable_file_names_the_file();
    void failing_write_keeps_the_old_file();
    void full_disk_keeps_the_old_file();
};

void TestJsonFile::exact_bytes()
{
    Json nested = Json::object();
    nested["x"] = 1;
    nested["empty"] = Json::object();
    Json doc = Json::object();
    doc["name"] = "Müller";
    doc["emoji"] = "🚜 Traktor";
    doc["quote"] = "a\"b";
    doc["back"] = "c\\d";
    doc["control"] = "\x01\t\n";
    doc["nested"] = nested;
    doc["empty"] = Json::object();
    doc["float"] = 1700000000.25;
    doc["list"] = Json::array({1, "x"});

    QTemporaryDir dir;
    const QString path = dir.filePath(u"doc.json"_s);
    tillmesh::save_json(path, doc);

    QByteArray expected = R"({
    "name": "M\u00fcller",
    "emoji": "\ud83d\ude9c Traktor",
    "quote": "a\"b",
    "back": "c\\d",
    "control": "\u0001\t\n",
    "nested": {
        "x": 1,
        "empty": {}
    },
    "empty": {},
    "float": 1700000000.25,
    "list": [
        1,
        "x"
    ]
})";
#ifdef Q_OS_WIN
    expected.replace("\n", "\r\n");
#endif
    QCOMPARE(read_all(path), expected);
    QVERIFY(tillmesh::load_json(path) == doc);

    tillmesh::save_json(path, Json::object());
    QCOMPARE(read_all(path), QByteArray("{}"));
    QCOMPARE(entries(dir.path()), QStringList{u"doc.json"_s});
}

void TestJsonFile::floats_read_back_identically_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("file time with nanoseconds") << 1734512345.123456789;
    QTest::newRow("tenth") << 0.1;
    QTest::newRow("whole") << 1700000000.0;
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min();
    QTest::newRow("largest") << std::numeric_limits<double>::max();
    QTest::newRow("negative") << -12.5e-7;
}

void TestJsonFile::floats_read_back_identically()
{
    QFETCH(double, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.json"_s);
    tillmesh::save_json(path, Json{{"mtime", value}});
    const Json back = tillmesh::load_json(path);
    QVERIFY(back["mtime"].is_number_float());
    QCOMPARE(back["mtime"].get<double>(), value); // compared as values, bit for bit
}

void TestJsonFile::existing_keys_keep_their_places()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"tillmesh_config.json"_s);
    write_all(path, R"({"zeta": 1, "language": "de", "alpha": {"b": 2, "a": 1}})");
    Json doc = tillmesh::load_json(path);
    doc["language"] = "en";
    doc["ls25_folder"] = "C:\\Spiele";
    tillmesh::save_json(path, doc);
    const Json back = tillmesh::load_json(path);
    std::vector<std::string> keys;
    for (const auto& [key, value] : back.items())
        keys.push_back(key);
    QCOMPARE(keys, (std::vector<std::string>{"zeta", "language", "alpha", "ls25_folder"}));
    QCOMPARE(back["alpha"].begin().key(), std::string("b"));
}

void TestJsonFile::missing_file_is_an_empty_object()
{
    QTemporaryDir dir;
    const Json doc = tillmesh::load_json(dir.filePath(u"none.json"_s));
    QVERIFY(doc.is_object());
    QVERIFY(doc.empty());
}

void TestJsonFile::unparsable_file_names_the_file()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"broken.json"_s);
    write_all(path, "{\"a\": ");
    try {
        tillmesh::load_json(path);
        QFAIL("no error");
    } catch (const tillmesh::Error& e) {
        QVERIFY2(e.text().contains(path), qPrintable(e.text()));
        QVERIFY2(e.text().contains(u"line 1"_s), qPrintable(e.text()));
    }
    QCOMPARE(read_all(path), QByteArray("{\"a\": "));
}

void TestJsonFile::failing_write_keeps_the_old_file()
{
#ifdef Q_OS_UNIX
    if (geteuid() == 0)
        QSKIP("permissions do not stop root; the full-disk case covers failing writes");
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath(u"cfg.json"_s);
    tillmesh::save_json(path, Json{{"old", true}});
    const QByteArray before = read_all(path);
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY_THROWS_EXCEPTION(tillmesh::Error, tillmesh::save_json(path, Json{{"new", true}}));
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QCOMPARE(read_all(path), before);
    QCOMPARE(entries(dir.path()), QStringList{u"cfg.json"_s});
}

void TestJsonFile::full_disk_keeps_the_old_file()
{
#ifdef Q_OS_UNIX
    // A file size limit makes writes fail the way a full disk does, also for root.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mod_hash_cache.json"_s);
    tillmesh::save_json(path, Json{{"old", true}});
    const QByteArray before = read_all(path);

    Json big = Json::object();
    for (int i = 0; i < 2000; ++i)
        big["mod_" + std::to_string(i)] = Json{{"hash", std::string(32, 'a')}, {"size", i}, {"mtime", i + 0.5}};

    rlimit old_limit{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        tillmesh::save_json(path, big);
    } catch (const tillmesh::Error&) {
        failed = true;
    }
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    QVERIFY(failed);
    QCOMPARE(read_all(path), before);
    QCOMPARE(entries(dir.path()), QStringList{u"mod_hash_cache.json"_s});
#else
    QSKIP("needs a POSIX file size limit");
#endif
}

QTEST_GUILESS_MAIN(TestJsonFile)
#include "test_json_file.moc"
