/*
 * Checks how JSON documents are read from and written to disk, largely by comparing raw bytes. The
 * written form is the one Python's json.dump gives with an indent of 4: keys in their own order,
 * ASCII only, floats in Python's text, with the platform's line ends. The tests work in temporary
 * folders of their own, where a save, done or failed, may leave nothing beside the file. The last
 * test also changes a size limit and a signal handler of the whole process and must put both back.
 */
#include "core/error.h"
#include "core/json_file.h"
#include "support/files.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QDateTime>
#include <QFileInfo>

#include <bit>
#include <limits>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using tillmesh::Json;
using tillmesh::test::read_file;
using tillmesh::test::write_file;

namespace {

// Lists hidden and system entries too, so a temporary file left by a save shows up whatever its
// name or attributes.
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
    void floats_as_python_writes_them_data();
    void floats_as_python_writes_them();
    void file_written_by_python_is_rewritten_byte_for_byte();
    void unchanged_save_writes_nothing();
    void existing_keys_keep_their_places();
    void repeated_keys_data();
    void repeated_keys();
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
    // Beyond 16 bits, so it is escaped as two units: U+1F69C minus 0x10000 is 0xF69C, whose upper
    // ten bits 0x3D give d83d and whose lower ten bits 0x29C give de9c.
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
    // Only the line breaks of the layout change: the \n in the control string is a backslash and
    // an n in this raw literal, so the replacement does not touch it.
    expected.replace("\n", "\r\n");
#endif
    QCOMPARE(read_file(path), expected);
    QVERIFY(tillmesh::load_json(path) == doc);

    tillmesh::save_json(path, Json::object());
    QCOMPARE(read_file(path), QByteArray("{}"));
    QCOMPARE(entries(dir.path()), QStringList{u"doc.json"_s});
}

void TestJsonFile::floats_read_back_identically_data()
{
    QTest::addColumn<double>("value");
    // Near 1.7e9 neighbouring doubles lie 2^-22 apart, about 2.4e-7, so the literal's nine
    // decimals are rounded to the nearest double before anything is saved.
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
    // get<double>() also converts an integer, so only this check notices a whole number such as
    // 1700000000.0 that was written without its .0.
    QVERIFY(back["mtime"].is_number_float());
    QCOMPARE(back["mtime"].get<double>(), value); // compared as values, bit for bit
}

// Doubles given by their bits and the text Python 3.11's repr (and so its json module) printed for
// them. The "file times" are values where a grisu-style writer adds a digit that Python does not.
void TestJsonFile::floats_as_python_writes_them_data()
{
    QTest::addColumn<quint64>("bits");
    QTest::addColumn<QString>("python");
    // The rows cover both borders between plain and exponent form: 9999999999999998.0 is plain and
    // 1e+16 is not, 0.0001 is plain and 5e-05 is not. A whole number in plain form ends in .0; an
    // exponent has a sign and at least two digits.
    const struct {
        quint64 bits;
        const char* python;
    } rows[] = {
        {0x41dac954cf200cf2, "1797608252.50079"},
        {0x41daaeb0aa4a6e2b, "1790624425.162974"},
        {0x41d81b06ce28e947, "1617697592.639238"},
        {0x41d9f941e9cc309c, "1743062951.190467"},
        {0x41d7ed1184beb580, "1605649938.979828"},
        {0x41d9841493bf35ba, "1712345678.9876542"},
        {0x41d954fc40100000, "1700000000.25"},
        {0x4341c37937e08000, "1e+16"},
        {0x430c6bf526340000, "1000000000000000.0"},
        {0x4341c37937e07fff, "9999999999999998.0"},
        {0x4340000000000000, "9007199254740992.0"},
        {0x43118b54f22aeb03, "1234567890123456.8"},
        {0x4345ee2a2eb5a5c4, "1.2345678901234568e+16"},
        {0x437b69b4ba630f35, "1.2345678901234568e+17"},
        {0x4480f0cf064dd592, "1e+22"},
        {0x54b249ad2594c37d, "1e+100"},
        {0x7fefffffffffffff, "1.7976931348623157e+308"},
        {0x3f1a36e2eb1c432d, "0.0001"},
        {0x3f0a36e2eb1c432d, "5e-05"},
        {0x3ee4f8b588e368f1, "1e-05"},
        {0x3efa36e2eb1c432d, "2.5e-05"},
        {0x3ee9e409301b5a02, "1.23456789e-05"},
        {0x3e8421f5f40d8376, "1.5e-07"},
        {0x0000000000000001, "5e-324"},
        {0x8010000000000000, "-2.2250738585072014e-308"},
        {0x0000000000000000, "0.0"},
        {0x8000000000000000, "-0.0"},
        {0x3fb999999999999a, "0.1"},
        {0x3fd5555555555555, "0.3333333333333333"},
        {0x4059000000000000, "100.0"},
        {0xbff8000000000000, "-1.5"},
    };
    for (const auto& row : rows)
        QTest::newRow(row.python) << row.bits << QString::fromLatin1(row.python);
}

void TestJsonFile::floats_as_python_writes_them()
{
    QFETCH(quint64, bits);
    QFETCH(QString, python);
    const double value = std::bit_cast<double>(bits);
    QCOMPARE(QString::fromStdString(tillmesh::json_float_text(value)), python);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.json"_s);
    tillmesh::save_json(path, Json{{"mtime", value}});
    QByteArray expected = "{\n    \"mtime\": " + python.toLatin1() + "\n}";
#ifdef Q_OS_WIN
    expected.replace("\n", "\r\n");
#endif
    QCOMPARE(read_file(path), expected);
    // Compared as bits because 0.0 == -0.0 holds for doubles: only the top bit tells whether the
    // sign was kept.
    QCOMPARE(std::bit_cast<quint64>(tillmesh::load_json(path)["mtime"].get<double>()), bits);
}

// What Python 3.11 wrote with json.dump(doc, f, indent=4): loaded and saved again, the same bytes.
void TestJsonFile::file_written_by_python_is_rewritten_byte_for_byte()
{
    QByteArray python = R"({
    "\u00c4pfel \ud83d\ude9c": {
        "hash": "0123",
        "size": 123,
        "mtime": 1790624425.162974
    },
    "b": {
        "hash": "x",
        "size": 0,
        "mtime": 1e+16
    },
    "list": [
        1,
        -2.5,
        [],
        {},
        true,
        null,
        "\u007f\u0001\"\\"
    ],
    "tiny": 1e-05,
    "int_float": 100.0,
    "neg_zero": -0.0,
    "big": 18446744073709551615,
    "neg": -9223372036854775808
})";
#ifdef Q_OS_WIN
    python.replace("\n", "\r\n");
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mod_hash_cache.json"_s);
    write_file(path, python);
    const Json doc = tillmesh::load_json(path);
    QCOMPARE(tillmesh::dump_json(doc), python);
    Json changed = doc;
    // A real change is needed, as saving an unchanged document writes nothing. The text "size": 0
    // occurs once, in b, so one digit is the whole expected difference.
    changed["b"]["size"] = 1;
    tillmesh::save_json(path, changed);
    QCOMPARE(read_file(path), QByteArray(python).replace("\"size\": 0", "\"size\": 1"));
}

// Saving the bytes the file already holds leaves the file itself alone (same inode, same time).
void TestJsonFile::unchanged_save_writes_nothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"tillmesh_config.json"_s);
    const Json doc{{"language", "de"}, {"mtime", 1797608252.50079}};
    tillmesh::save_json(path, doc);
    // A date far in the past, so a rewrite shows in the time stamp even where the file system's
    // clock is coarse.
    const QDateTime old_time = QDateTime::fromSecsSinceEpoch(1000000000);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old_time, QFileDevice::FileModificationTime));
    }
#ifdef Q_OS_UNIX
    // The inode tells more than the time: a new file renamed into place would have another one.
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
#endif
    tillmesh::save_json(path, doc);
    QCOMPARE(QFileInfo(path).lastModified(), old_time);
#ifdef Q_OS_UNIX
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
#endif

    // The counterpart: de and en are equally long, so the change must be found by content and not
    // by file size.
    tillmesh::save_json(path, Json{{"language", "en"}, {"mtime", 1797608252.50079}});
    QVERIFY(QFileInfo(path).lastModified() != old_time);
    QVERIFY(tillmesh::load_json(path)["language"] == "en");
}

void TestJsonFile::existing_keys_keep_their_places()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"tillmesh_config.json"_s);
    // The keys are out of alphabetical order on both levels, so a container that sorts them would
    // be noticed.
    write_file(path, R"({"zeta": 1, "language": "de", "alpha": {"b": 2, "a": 1}})");
    Json doc = tillmesh::load_json(path);
    doc["language"] = "en";
    // A key not yet in the document goes to the end, while the assignment to language above keeps
    // its second place.
    doc["ls25_folder"] = "C:\\Spiele";
    tillmesh::save_json(path, doc);
    const Json back = tillmesh::load_json(path);
    std::vector<std::string> keys;
    for (const auto& [key, value] : back.items())
        keys.push_back(key);
    QCOMPARE(keys, (std::vector<std::string>{"zeta", "language", "alpha", "ls25_folder"}));
    QCOMPARE(back["alpha"].begin().key(), std::string("b"));
}

// A key given twice keeps its first place with its last value (as Python's json reads it).
void TestJsonFile::repeated_keys_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected"); // compact dump of what is read
    QTest::newRow("small object") << QByteArray(R"({"a": 1, "b": 2, "a": 3})") << QByteArray(R"({"a":3,"b":2})");
    QTest::newRow("large object")
        << QByteArray(R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k2":{"x":[1]},"k9":9})")
        << QByteArray(R"({"k0":0,"k1":1,"k2":{"x":[1]},"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9})");
    // Only keys within one object repeat each other: h is given twice in the inner object, while
    // the two m belong to separate objects and both stay.
    QTest::newRow("nested") << QByteArray(R"([{"m": {"h": "x", "h": "y"}}, {"m": 1}])")
                            << QByteArray(R"([{"m":{"h":"y"}},{"m":1}])");
}

void TestJsonFile::repeated_keys()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"doc.json"_s);
    write_file(path, text);
    QCOMPARE(QByteArray::fromStdString(tillmesh::load_json(path).dump()), expected);
}

void TestJsonFile::missing_file_is_an_empty_object()
{
    QTemporaryDir dir;
    const Json doc = tillmesh::load_json(dir.filePath(u"none.json"_s));
    // empty() is true for null as well, so the type needs a check of its own.
    QVERIFY(doc.is_object());
    QVERIFY(doc.empty());
}

void TestJsonFile::unparsable_file_names_the_file()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"broken.json"_s);
    write_file(path, "{\"a\": ");
    try {
        tillmesh::load_json(path);
        QFAIL("no error");
    } catch (const tillmesh::Error& e) {
        QVERIFY2(e.text().contains(path), qPrintable(e.text()));
        QVERIFY2(e.text().contains(u"line 1"_s), qPrintable(e.text()));
    }
    QCOMPARE(read_file(path), QByteArray("{\"a\": "));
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
    const QByteArray before = read_file(path);
    // A read-only file: refused on Linux and Windows alike (a read-only folder only sets an
    // attribute on Windows, which does not stop files from being created in it).
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    QVERIFY_THROWS_EXCEPTION(tillmesh::Error, tillmesh::save_json(path, Json{{"new", true}}));
    // Windows does not delete a read-only file, so the write permission comes back before the
    // temporary folder is cleared away.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(read_file(path), before);
    QCOMPARE(entries(dir.path()), QStringList{u"cfg.json"_s});
}

void TestJsonFile::full_disk_keeps_the_old_file()
{
#ifdef Q_OS_UNIX
    // A file size limit makes writes fail the way a full disk does, also for root.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mod_hash_cache.json"_s);
    tillmesh::save_json(path, Json{{"old", true}});
    const QByteArray before = read_file(path);

    Json big = Json::object();
    for (int i = 0; i < 2000; ++i)
        big["mod_" + std::to_string(i)] = Json{{"hash", std::string(32, 'a')}, {"size", i}, {"mtime", i + 0.5}};

    rlimit old_limit{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error instead, which save_json must report as an Error.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Only the soft limit drops. The hard limit stays, so a process without special rights may
    // raise the soft one again afterwards.
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept in a flag because a failing QVERIFY returns from the function, which
    // would leave the small limit on for the rest of the process.
    bool failed = false;
    try {
        tillmesh::save_json(path, big);
    } catch (const tillmesh::Error&) {
        failed = true;
    }
    // The limit is lifted first, so there is no moment with the small limit in force and the
    // signal deadly again.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    QVERIFY(failed);
    QCOMPARE(read_file(path), before);
    QCOMPARE(entries(dir.path()), QStringList{u"mod_hash_cache.json"_s});
#else
    QSKIP("needs a POSIX file size limit");
#endif
}

TILLMESH_TEST_GUILESS_MAIN(TestJsonFile)
#include "test_json_file.moc"
