// The server directory: fetching and decoding it over HTTPS, its failure line on standard output,
// and the name lookup of the configured mod list address.

#include "core/error.h"
#include "loopback_server.h"
#include "server/directory.h"
#include "server/http_get.h"
#include "support/network.h"
#include "support/stdout_capture.h"
#include "support/test_main.h"
#include "support/working_folder.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::loopback;
using tillmesh::test::ShortTimeLimits;
using tillmesh::test::StdoutCapture;

namespace {

// The letter outside ASCII shows a wrong decoding, the ids are once a number and once a string,
// and the extra array is a key that has to come through unchanged. The text begins with two ASCII
// characters, which the rows without a byte order mark depend on.
const QString LIST_TEXT =
    u"[{\"name\":\"Hof "
    u"Gr\u00fcnwald\",\"id\":7,\"map\":\"Riverbend\",\"modlist_url\":\"http://a/x.xml\",\"extra\":[1]},"
    u"{\"name\":\"Zweiter\",\"id\":\"b2\",\"modlist_url\":\"http://b/y.xml\"}]"_s;

Json expected_list()
{
    return Json::parse(LIST_TEXT.toStdString());
}

struct Fetched {
    Json list;
    QByteArray printed;
};

// Runs one fetch with standard output captured around it. The capture has to start before the call
// and be finished after it, so that printed holds what load_serverlist wrote. Failures are
// expected as an empty list plus a line of output, so no exception is caught here.
Fetched fetch(const QString& endpoint)
{
    StdoutCapture capture;
    Fetched f;
    f.list = load_serverlist(endpoint);
    f.printed = capture.finish();
    return f;
}

// Encodes the text with or without a byte order mark. With a fixed byte order such as Utf16LE the
// default flag writes no mark, so the receiver has to find the encoding from the bytes or the
// charset.
QByteArray encoded(QStringConverter::Encoding encoding, const QString& text, bool bom)
{
    QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder(text);
}

// Returns the text of the Error that the lookup throws, or an empty string when it returns
// normally. The name it finds is dropped, since the callers care about the failure alone.
QString lookup_failure(const Json& list, const Json& cfg)
{
    try {
        lookup_server_name(list, cfg);
    } catch (const Error& e) {
        return e.text();
    }
    return {};
}

} // namespace

// The fetch tests run load_serverlist against a loopback server and look at both the list and the
// output. The lookup tests need no server: they parse small JSON texts and compare the name that
// comes back.
class DirectoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the other test functions, so the certificates of the loopback
    // HTTPS servers are accepted in all later fetches.
    void initTestCase() { trust_test_ca(); }

    void endpoint_is_https_on_the_standard_port()
    {
        const QUrl endpoint(directory_endpoint());
        QCOMPARE(endpoint.scheme(), u"https"_s);
        // QUrl gives -1 when the address names no port, which for https means the standard one. A
        // written-out 443 would fail here.
        QCOMPARE(endpoint.port(), -1);
        QCOMPARE(endpoint.path(), u"/api/tillmesh.php"_s);
        QVERIFY(!endpoint.hasQuery());
        QCOMPARE(endpoint.host(), QStringLiteral(TILLMESH_DIRECTORY_HOST_FOR_TESTS));
    }

    void decodes_the_body_data()
    {
        QTest::addColumn<QByteArray>("content_type");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("utf-8, no charset") << QByteArray("application/json") << LIST_TEXT.toUtf8();
        QTest::newRow("utf-8 BOM") << QByteArray("application/json")
                                   << encoded(QStringConverter::Utf8, LIST_TEXT, true);
        // The first two characters are ASCII, so the body starts 5B 00 7B 00. The place of the
        // null bytes gives away width and byte order; big endian would start 00 5B 00 7B.
        QTest::newRow("utf-16le by null bytes")
            << QByteArray("application/json") << encoded(QStringConverter::Utf16LE, LIST_TEXT, false);
        // The empty content type makes the test send no such header at all, so the bytes are the
        // one clue to the encoding.
        QTest::newRow("utf-16be by null bytes") << QByteArray() << encoded(QStringConverter::Utf16BE, LIST_TEXT, false);
        QTest::newRow("utf-32le by null bytes")
            << QByteArray("application/json") << encoded(QStringConverter::Utf32LE, LIST_TEXT, false);
        QTest::newRow("utf-32be BOM") << QByteArray("application/json")
                                      << encoded(QStringConverter::Utf32BE, LIST_TEXT, true);
        // The type is text/plain here: the body is decoded and parsed all the same.
        QTest::newRow("utf-16 BOM") << QByteArray("text/plain") << encoded(QStringConverter::Utf16LE, LIST_TEXT, true);
        // In Latin-1 the umlaut is the single byte FC, which is not valid UTF-8, so the list comes
        // out right just when the charset is obeyed.
        QTest::newRow("charset latin-1") << QByteArray("application/json; charset=ISO-8859-1")
                                         << encoded(QStringConverter::Latin1, LIST_TEXT, false);
        // Checks how the header is parsed: no blank after the semicolon, a capital letter in the
        // parameter name and quotes around the value.
        QTest::newRow("charset quoted utf-16") << QByteArray("application/json;Charset=\"UTF-16BE\"")
                                               << encoded(QStringConverter::Utf16BE, LIST_TEXT, false);
    }

    void decodes_the_body()
    {
        QFETCH(QByteArray, content_type);
        QFETCH(QByteArray, body);
        LoopbackServer server(LoopbackServer::Https);
        Response response = Response::text(200, body, content_type);
        // Clearing the headers makes a response without a Content-Type, rather than one with an
        // empty value.
        if (content_type.isEmpty())
            response.headers.clear();
        server.route("/api/tillmesh.php", response);
        const Fetched f = fetch(server.url(u"/api/tillmesh.php"_s));
        // A successful fetch prints nothing. This is checked first because a printed line names
        // the reason for an empty list.
        QCOMPARE(f.printed, QByteArray());
        QVERIFY2(f.list == expected_list(), f.list.dump().c_str());
    }

    void follows_a_redirect()
    {
        LoopbackServer server(LoopbackServer::Https);
        server.route("/old.php", Response::redirect("/api/tillmesh.php", 301));
        server.route("/api/tillmesh.php", Response::text(200, LIST_TEXT.toUtf8(), "application/json"));
        // The second fetch serves the failure message; the comparison uses the first.
        QVERIFY2(fetch(server.url(u"/old.php"_s)).list == expected_list(),
                 fetch(server.url(u"/old.php"_s)).list.dump().c_str());
    }

    // Answers that give an empty list without a word: a status other than 200, or valid JSON that
    // is no array. The 404 row carries a complete list as its body, so the status has to decide
    // before the body does.
    void empty_list_silently_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("404") << 404 << LIST_TEXT.toUtf8();
        QTest::newRow("500") << 500 << QByteArray("oops");
        QTest::newRow("204") << 204 << QByteArray();
        QTest::newRow("empty array") << 200 << QByteArray(" [ ] ");
        QTest::newRow("object") << 200 << QByteArray("{\"servers\": []}");
        QTest::newRow("string") << 200 << QByteArray("\"x\"");
    }

    void empty_list_silently()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        LoopbackServer server(LoopbackServer::Https);
        server.route("/api/tillmesh.php", Response::text(status, body, "application/json"));
        const Fetched f = fetch(server.url(u"/api/tillmesh.php"_s));
        QVERIFY2(f.list == Json::array(), f.list.dump().c_str());
        QCOMPARE(f.printed, QByteArray());
    }

    // Each row names a server mode, a path and a piece of text that the printed line has to
    // contain. The piece ties the row to its own cause, so that a failure for another reason does
    // not pass.
    void failures_print_one_line_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("invalid json") << int(LoopbackServer::Https) << QByteArray("/bad") << QByteArray("JSON");
        QTest::newRow("unknown charset") << int(LoopbackServer::Https) << QByteArray("/charset")
                                         << QByteArray("x-unknown-set");
        QTest::newRow("untrusted certificate")
            << int(LoopbackServer::HttpsUntrusted) << QByteArray("/api/tillmesh.php") << QByteArray("TLS-Fehler");
        QTest::newRow("wrong host name") << int(LoopbackServer::HttpsWrongHost) << QByteArray("/api/tillmesh.php")
                                         << QByteArray("TLS-Fehler");
        // The literal is split because a hex escape takes in all hex digits that follow: the b of
        // the next word would become part of \xbc. The rows about the size are split before their
        // e for the same reason.
        QTest::newRow("stalled") << int(LoopbackServer::Https) << QByteArray("/stall")
                                 << QByteArray("Zeit\xc3\xbc"
                                               "berschreitung");
        QTest::newRow("cut short") << int(LoopbackServer::Https) << QByteArray("/cut") << QByteArray("127.0.0.1");
        QTest::newRow("redirect to file:")
            << int(LoopbackServer::Https) << QByteArray("/to-file") << QByteArray("file:");
        QTest::newRow("redirect to http")
            << int(LoopbackServer::Https) << QByteArray("/to-http") << QByteArray("von https nach http");
        QTest::newRow("over 64 MiB announced") << int(LoopbackServer::Https) << QByteArray("/huge")
                                               << QByteArray("gr\xc3\xb6\xc3\x9f"
                                                             "er als 64 MB");
        // This row and the one above test the same limit in two ways: there the announced length
        // is enough, here no length is sent and the received bytes have to be counted.
        QTest::newRow("over 64 MiB without a length") << int(LoopbackServer::Http) << QByteArray("/endless")
                                                      << QByteArray("gr\xc3\xb6\xc3\x9f"
                                                                    "er als 64 MB");
    }

    void failures_print_one_line()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, expected);
        LoopbackServer server(static_cast<LoopbackServer::Mode>(mode));
        server.route("/api/tillmesh.php", Response::text(200, LIST_TEXT.toUtf8(), "application/json"));
        server.route("/bad", Response::text(200, "[{\"name\": ", "application/json"));
        server.route("/charset", Response::text(200, "[]", "application/json; charset=x-unknown-set"));
        Response stall = Response::text(200, "[]");
        stall.stall_before_ms = -1;
        server.route("/stall", stall);
        Response cut = Response::text(200, LIST_TEXT.toUtf8());
        cut.cut_after = 10;
        server.route("/cut", cut);
        server.route("/to-file", Response::redirect("file:///etc/hostname"));
        // The address on port 1 should not be contacted. The expected text names the step from
        // https to http, so a connection error would fail the row.
        server.route("/to-http", Response::redirect("http://127.0.0.1:1/api/tillmesh.php"));
        Response huge = Response::text(200, "[]", "application/json");
        // 64 * 1024 * 1024 + 1 is 67108865, one byte over the limit. The real body has two bytes.
        huge.headers = {{"Content-Length", QByteArray::number(64LL * 1024 * 1024 + 1)}};
        huge.stall_after = 1; // the connection stays open: the length alone is refused
        server.route("/huge", huge);
        // One bracket and 65 MiB of blanks, which JSON allows as white space, so the size is the
        // reason for the failure and not the syntax. Ending the body by closing the connection
        // leaves the client without a length.
        Response endless = Response::text(200, "[" + QByteArray(65 * 1024 * 1024, ' '), "application/json");
        endless.framing = Framing::Close;
        server.route("/endless", endless);

        // Only the stalled server meets a short limit; every other row keeps the program's own.
        std::optional<ShortTimeLimits> short_limits;
        // The object made here lives until the end of the function, so the limits cover the fetch
        // below. They are per row: a short limit on the large bodies could end them with a
        // time-out instead of the failure they are meant to show.
        if (path == "/stall")
            short_limits.emplace();
        const Fetched f = fetch(server.url(QString::fromLatin1(path)));
        QVERIFY2(f.list == Json::array(), f.list.dump().c_str());
        QVERIFY2(f.printed.startsWith("API Fehler: "), f.printed.constData());
        QVERIFY2(f.printed.contains(expected), f.printed.constData());
        // Exactly one line break, and it is the last byte: the message is a single complete line
        // even where the cause comes from the network layer.
        QCOMPARE(f.printed.count('\n'), 1);
        QVERIFY(f.printed.endsWith('\n'));
    }

    void host_accepting_no_connection()
    {
        const Fetched f = fetch(tillmesh::test::refused_directory_url());
        QVERIFY2(f.list == Json::array(), f.list.dump().c_str());
        QVERIFY2(f.printed.startsWith("API Fehler: "), f.printed.constData());
        QCOMPARE(f.printed.count('\n'), 1);
    }

    // The address is compared character by character, and the first entry that matches with a
    // usable name wins. When nothing matches, the result is the fixed name for a manual server.
    void lookup_server_name_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("cfg");
        QTest::addColumn<QString>("expected");
        // Two entries share b.xml to show that order decides, and the last has a null address for
        // the row whose settings have none.
        const QByteArray list =
            "[{\"name\":\"A\",\"modlist_url\":\"http://h/a.xml\"},{\"name\":\"B\",\"modlist_url\":\"http://h/b.xml\"},"
            "{\"name\":\"B2\",\"modlist_url\":\"http://h/b.xml\"},{\"name\":\"N\",\"modlist_url\":null}]";
        QTest::newRow("match") << list << QByteArray("{\"modlist_url\":\"http://h/a.xml\"}") << u"A"_s;
        QTest::newRow("first of several wins") << list << QByteArray("{\"modlist_url\":\"http://h/b.xml\"}") << u"B"_s;
        QTest::newRow("trailing slash counts")
            << list << QByteArray("{\"modlist_url\":\"http://h/b.xml/\"}") << u"Manueller Server"_s;
        QTest::newRow("letter case counts")
            << list << QByteArray("{\"modlist_url\":\"http://H/b.xml\"}") << u"Manueller Server"_s;
        QTest::newRow("blank counts") << list << QByteArray("{\"modlist_url\":\"http://h/b.xml \"}")
                                      << u"Manueller Server"_s;
        // A missing address in the settings and a null one in the entry count as equal, so N is
        // found. The next row shows the same for an entry that lacks the key.
        QTest::newRow("null entry matches a setting without url") << list << QByteArray("{}") << u"N"_s;
        QTest::newRow("absent entry url matches too")
            << QByteArray("[{\"name\":\"A\",\"modlist_url\":\"x\"},{\"name\":\"M\"}]")
            << QByteArray("{\"language\":\"de\"}") << u"M"_s;
        QTest::newRow("no match") << list << QByteArray("{\"modlist_url\":\"http://other/\"}") << u"Manueller Server"_s;
        QTest::newRow("empty list") << QByteArray("[]") << QByteArray("{\"modlist_url\":\"x\"}")
                                    << u"Manueller Server"_s;
        // The scan ends at its first match, so the 5 behind it is not looked at. In
        // lookup_failures_data a non-object stands before the match and is an error.
        QTest::newRow("non-object after the match is not examined")
            << QByteArray("[{\"name\":\"A\",\"modlist_url\":\"x\"},5]") << QByteArray("{\"modlist_url\":\"x\"}")
            << u"A"_s;
        QTest::newRow("unmatched entry without name is fine")
            << QByteArray("[{\"modlist_url\":\"y\"},{\"name\":\"A\",\"modlist_url\":\"x\"}]")
            << QByteArray("{\"modlist_url\":\"x\"}") << u"A"_s;
        // A matching address with a name that is no string is passed over and the scan goes on to
        // A. This differs from a matching entry without any name key, which is an error.
        QTest::newRow("matching entry with a number name is no match")
            << QByteArray("[{\"name\":5,\"modlist_url\":\"x\"},{\"name\":\"A\",\"modlist_url\":\"x\"}]")
            << QByteArray("{\"modlist_url\":\"x\"}") << u"A"_s;
        QTest::newRow("only a null name matches: manual server")
            << QByteArray("[{\"name\":null,\"modlist_url\":\"x\"}]") << QByteArray("{\"modlist_url\":\"x\"}")
            << u"Manueller Server"_s;
    }

    void lookup_server_name()
    {
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, cfg);
        QFETCH(QString, expected);
        // The qualified name is needed: inside the class the plain one would find this test
        // function instead.
        QCOMPARE(tillmesh::lookup_server_name(Json::parse(list.toStdString()), Json::parse(cfg.toStdString())),
                 expected);
    }

    // The name is taken from the directory first, then from the saved servers file, and last from
    // the fixed fallback. The settings address is x in all rows.
    void sidebar_name_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QByteArray>("servers_file"); // empty: no file
        QTest::addColumn<QString>("expected");
        // The second saved server has no name. Its address is not the one looked up, so it must
        // not disturb the result.
        const QByteArray saved = R"({"servers": [{"modlist_url": "x", "name": "Feed-Hof"}, {"modlist_url": "y"}]})";
        QTest::newRow("the directory's name first")
            << QByteArray(R"([{"name": "A", "modlist_url": "x"}])") << saved << u"A"_s;
        QTest::newRow("the saved name where the directory has none")
            << QByteArray(R"([{"name": "A", "modlist_url": "other"}])") << saved << u"Feed-Hof"_s;
        QTest::newRow("the saved name without a directory") << QByteArray("[]") << saved << u"Feed-Hof"_s;
        // An empty saved name counts as none, so the fallback is shown instead of a blank.
        QTest::newRow("a saved server without a name yet")
            << QByteArray("[]") << QByteArray(R"({"servers": [{"modlist_url": "x", "name": ""}]})")
            << u"Manueller Server"_s;
        QTest::newRow("an address neither knows")
            << QByteArray("[]") << QByteArray(R"({"servers": [{"modlist_url": "x/", "name": "Andere"}]})")
            << u"Manueller Server"_s;
        QTest::newRow("no saved servers") << QByteArray("[]") << QByteArray() << u"Manueller Server"_s;
        // A file that cannot be parsed is treated like an absent one: the sidebar still gets a
        // name and no error comes out.
        QTest::newRow("a damaged servers file")
            << QByteArray("[]") << QByteArray(R"({"servers": [{"modlist_url": )") << u"Manueller Server"_s;
    }

    void sidebar_name()
    {
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, servers_file);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        tillmesh::test::WorkingFolder work(dir.path());
        QVERIFY(work.entered());
        if (!servers_file.isEmpty()) {
            // The relative name puts the file into the folder entered above. The object goes out
            // of scope with this block, which closes and flushes the file before
            // sidebar_server_name reads it.
            QFile file(u"tillmesh_servers.json"_s);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(servers_file);
        }
        QCOMPARE(tillmesh::sidebar_server_name(Json::parse(list.toStdString()), Json{{"modlist_url", "x"}}), expected);
    }

    // Cases where the lookup throws instead of falling back: a match without a name key, and an
    // entry that is no object and is reached before the match.
    void lookup_failures_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::newRow("matched entry without name") << QByteArray("[{\"modlist_url\":\"x\"}]");
        QTest::newRow("non-object before the match") << QByteArray("[\"junk\",{\"name\":\"A\",\"modlist_url\":\"x\"}]");
        QTest::newRow("null before the match") << QByteArray("[null,{\"name\":\"A\",\"modlist_url\":\"x\"}]");
    }

    void lookup_failures()
    {
        QFETCH(QByteArray, list);
        // Any non-empty error text passes; the wording is left open.
        QVERIFY(!lookup_failure(Json::parse(list.toStdString()), Json::parse("{\"modlist_url\":\"x\"}")).isEmpty());
    }
};

TILLMESH_TEST_GUILESS_MAIN(DirectoryTest)
#include "test_directory.moc"
