// The server's mod list: reading the XML document, fetching it over HTTP and HTTPS, and the
// archive address derived from the list's address.

#include "core/error.h"
#include "loopback_server.h"
#include "server/http_get.h"
#include "server/mod_list.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/network.h"
#include "support/test_main.h"

#include <QStringDecoder>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using namespace tillmesh;
using namespace tillmesh::loopback;
using tillmesh::test::failure_of;
using tillmesh::test::ShortTimeLimits;

namespace {

using Pairs = QList<std::pair<QString, QString>>;

Pairs pairs(const ServerModList& mods)
{
    Pairs out;
    for (const auto& [name, hash] : mods)
        out.append({name, hash});
    return out;
}

const QByteArray SIMPLE_LIST =
    "<?xml version='1.0' encoding='utf-8'?>\n"
    "<Server><Mods><Mod name='FS25_Tractor' hash='ABCDEF0123'/><Mod name='FS25_Plough' hash='11'/></Mods></Server>";

} // namespace

class ModListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { trust_test_ca(); }

    void parses_documents_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<Pairs>("expected");

        QTest::newRow("depths, root not counted")
            << QByteArray("<Mod name='root' hash='r'><Mod name='a' hash='1'/><x><y><Mod name='b' hash='2'/></y></x>"
                          "<Mod name='c' hash='3'><Mod name='d' hash='4'/></Mod></Mod>")
            << Pairs{{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}, {u"c"_s, u"3"_s}, {u"d"_s, u"4"_s}};
        QTest::newRow("pdlc prefix only, case counts")
            << QByteArray("<l><Mod name='pdlc_x' hash='1'/><Mod name='PDLC_y' hash='2'/><Mod name='my_pdlc' hash='3'/>"
                          "<Mod name='Pdlc' hash='4'/><Mod name='pdlc' hash='5'/></l>")
            << Pairs{{u"PDLC_y"_s, u"2"_s}, {u"my_pdlc"_s, u"3"_s}, {u"Pdlc"_s, u"4"_s}};
        QTest::newRow("hash lower-cased, name kept as written")
            << QByteArray("<l><Mod name=' Big Name ' hash='ABCdef'/></l>") << Pairs{{u" Big Name "_s, u"abcdef"_s}};
        QTest::newRow("duplicate keeps first place, last hash")
            << QByteArray("<l><Mod name='a' hash='1'/><Mod name='b' hash='2'/><Mod name='a' hash='3'/></l>")
            << Pairs{{u"a"_s, u"3"_s}, {u"b"_s, u"2"_s}};
        QTest::newRow("empty or missing values skipped")
            << QByteArray("<l><Mod name='' hash='1'/><Mod name='a'/><Mod hash='2'/><Mod name='b' hash=''/><Mod "
                          "name='c' hash='3'/></l>")
            << Pairs{{u"c"_s, u"3"_s}};
        QTest::newRow("other element names and capitals ignored")
            << QByteArray("<l><mod name='a' hash='1'/><MOD name='b' hash='2'/><Mods name='c' hash='3'/><Mod name='d' "
                          "hash='4' extra='x'>text</Mod></l>")
            << Pairs{{u"d"_s, u"4"_s}};
        QTest::newRow("default namespace: nothing counts")
            << QByteArray("<l xmlns='urn:mods'><Mod name='a' hash='1'/></l>") << Pairs{};
        QTest::newRow("prefixed element in a namespace ignored, plain one counts")
            << QByteArray("<l xmlns:x='urn:x'><x:Mod name='a' hash='1'/><Mod name='b' hash='2'/></l>")
            << Pairs{{u"b"_s, u"2"_s}};
        QTest::newRow("namespaced attributes are not name/hash")
            << QByteArray("<l xmlns:x='urn:x'><Mod x:name='a' x:hash='1'/><Mod name='b' x:hash='1' hash='2'/></l>")
            << Pairs{{u"b"_s, u"2"_s}};
        QTest::newRow("no Mod element") << QByteArray("<list/>") << Pairs{};
        QTest::newRow("entities and character references")
            << QByteArray("<!DOCTYPE l [<!ENTITY m 'Mod&#228;'>]><l><Mod name='&m;&amp;1' hash='&#65;B'/></l>")
            << Pairs{{u"Mod\u00e4&1"_s, u"ab"_s}};
        QTest::newRow("latin-1 declaration")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><l><Mod name=\"M\xe4h\xdf\" hash=\"1\"/></l>")
            << Pairs{{u"M\u00e4h\u00df"_s, u"1"_s}};
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("utf-16 with BOM") << QByteArray(
            utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><l><Mod name=\"Gr\u00fcn\" hash=\"AA\"/></l>"_s))
                                         << Pairs{{u"Gr\u00fcn"_s, u"aa"_s}};
        QTest::newRow("utf-8 by default")
            << QByteArray("<l><Mod name=\"\xc3\xbc\" hash=\"1\"/></l>") << Pairs{{u"\u00fc"_s, u"1"_s}};
    }

    void parses_documents()
    {
        QFETCH(QByteArray, document);
        QFETCH(Pairs, expected);
        QCOMPARE(pairs(parse_server_mods(document)), expected);
    }

    void malformed_documents_fail_with_position_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("position");
        QTest::newRow("unclosed tag") << QByteArray("<l>\n<Mod name=\"a\" hash=\"1\">\n</l>") << u"Zeile 3, Spalte"_s;
        QTest::newRow("truncated") << QByteArray("<l>\n<Mod name=\"a\" ha") << u"Zeile 2, Spalte"_s;
        QTest::newRow("empty body") << QByteArray() << u"Zeile 1, Spalte"_s;
        QTest::newRow("not xml") << QByteArray("{\"mods\": []}") << u"Zeile 1, Spalte 1"_s;
        QTest::newRow("undeclared prefix") << QByteArray("<l><x:Mod name=\"a\" hash=\"1\"/></l>") << u"Zeile 1"_s;
        QTest::newRow("undefined entity") << QByteArray("<l><Mod name=\"&nope;\" hash=\"1\"/></l>") << u"Zeile 1"_s;
    }

    void malformed_documents_fail_with_position()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, position);
        const QString failure = failure_of([&] { parse_server_mods(document); });
        QVERIFY2(failure.contains(position), qPrintable(failure));
    }

    void entity_expansion_is_bounded_data()
    {
        QTest::addColumn<QByteArray>("document");
        QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY lol0 \"lollollollollollollollollollol\">";
        for (int i = 1; i <= 9; ++i)
            laughs += "<!ENTITY lol" + QByteArray::number(i) + " \""
                + QByteArray("&lol" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
        laughs += "]>";
        QTest::newRow("billion laughs in text") << laughs + "<l><Mod name=\"a\" hash=\"1\">&lol9;</Mod></l>";
        QTest::newRow("billion laughs in attribute") << laughs + "<l><Mod name=\"&lol9;\" hash=\"1\"/></l>";
    }

    void entity_expansion_is_bounded()
    {
        // A document whose entities would expand to gigabytes ends quickly, as a failure, and
        // does not fill the memory.
        QFETCH(QByteArray, document);
        const QString failure = failure_of([&] { parse_server_mods(document); });
        QVERIFY2(!failure.isEmpty(), "the expansion was not refused");
    }

    void external_entities_are_never_read()
    {
        QTemporaryDir dir;
        const QString secret = dir.filePath(u"secret.txt"_s);
        tillmesh::test::write_file(secret, "SECRET");
        const QByteArray uri = QUrl::fromLocalFile(secret).toEncoded();
        const QByteArray document = "<!DOCTYPE l [<!ENTITY x SYSTEM \"" + uri
            + "\">]><l><Mod name=\"&x;\" hash=\"1\"/><Mod name=\"b\" hash=\"2\"/></l>";
        // Either the unresolved entity is refused, or it yields no text: the file's bytes never appear.
        try {
            const ServerModList mods = parse_server_mods(document);
            for (const auto& [name, hash] : mods)
                QVERIFY(!name.contains(u"SECRET"_s));
        } catch (const Error& e) {
            QVERIFY(!e.text().contains(u"SECRET"_s));
        }
    }

    void download_url_template_data()
    {
        QTest::addColumn<QString>("modlist_url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"http://example.test/modlist.xml"_s << u"http://example.test/mods/{}.zip"_s;
        QTest::newRow("port, path, query, fragment")
            << u"https://Host.Example:8443/a/b/mods.xml?x=1&y=2#top"_s << u"https://Host.Example:8443/mods/{}.zip"_s;
        QTest::newRow("scheme lower-cased, host as written")
            << u"HTTP://MyServer.DE:080/list"_s << u"http://MyServer.DE:080/mods/{}.zip"_s;
        QTest::newRow("user info kept") << u"http://user:pa%20ss@10.0.0.1:8080/list.xml"_s
                                        << u"http://user:pa%20ss@10.0.0.1:8080/mods/{}.zip"_s;
        QTest::newRow("query right after host") << u"http://h?list=1"_s << u"http://h/mods/{}.zip"_s;
        QTest::newRow("ipv6") << u"http://[::1]:81/x"_s << u"http://[::1]:81/mods/{}.zip"_s;
        QTest::newRow("surrounding blanks") << u"  http://h/x  "_s << u"http://h/mods/{}.zip"_s;
    }

    void download_url_template()
    {
        QFETCH(QString, modlist_url);
        QFETCH(QString, expected);
        QCOMPARE(build_download_url(modlist_url), expected);
    }

    void download_url_needs_scheme_and_host_data()
    {
        QTest::addColumn<QString>("modlist_url");
        QTest::newRow("empty") << QString();
        QTest::newRow("no scheme") << u"example.test/modlist.xml"_s;
        QTest::newRow("no network location") << u"http:/modlist.xml"_s;
        QTest::newRow("empty network location") << u"http:///modlist.xml"_s;
        QTest::newRow("bad scheme") << u"1http://h/x"_s;
    }

    void download_url_needs_scheme_and_host()
    {
        QFETCH(QString, modlist_url);
        QVERIFY(!failure_of([&] { build_download_url(modlist_url); }).isEmpty());
    }

    void fetches_over_http_and_https_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("http") << int(LoopbackServer::Http);
        QTest::newRow("https") << int(LoopbackServer::Https);
    }

    void fetches_over_http_and_https()
    {
        QFETCH(int, mode);
        LoopbackServer server(static_cast<LoopbackServer::Mode>(mode));
        server.route("/list.xml", Response::text(200, SIMPLE_LIST, "text/xml"));
        QCOMPARE(pairs(get_server_mods(server.url(u"/list.xml?key=1"_s))),
                 (Pairs{{u"FS25_Tractor"_s, u"abcdef0123"_s}, {u"FS25_Plough"_s, u"11"_s}}));
        QCOMPARE(server.requests().value(0).target, QByteArray("/list.xml?key=1"));
    }

    void follows_redirects_and_decodes_gzip()
    {
        LoopbackServer server;
        Response zipped = Response::text(200, SIMPLE_LIST, "text/xml");
        zipped.gzip = true;
        server.route("/gz.xml", zipped);
        server.route("/old", Response::redirect("/older", 301));
        server.route("/older", Response::redirect(server.url(u"/gz.xml"_s).toUtf8(), 307));
        server.route("/plain.xml", Response::text(200, SIMPLE_LIST, "text/xml"));
        server.route("/r", Response::redirect("/plain.xml"));
        QCOMPARE(get_server_mods(server.url(u"/gz.xml"_s)).size(), std::size_t(2));
        QCOMPARE(get_server_mods(server.url(u"/r"_s)).size(), std::size_t(2));
        QCOMPARE(get_server_mods(server.url(u"/old"_s)).size(), std::size_t(2));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("expected"); // a part of the message
        QTest::newRow("404") << QByteArray("/missing") << u"Status 404"_s;
        QTest::newRow("500") << QByteArray("/broken") << u"Status 500"_s;
        QTest::newRow("400") << QByteArray("/bad") << u"Status 400"_s;
        QTest::newRow("redirect loop") << QByteArray("/loop") << u"zu viele Weiterleitungen"_s;
        QTest::newRow("redirect to file:") << QByteArray("/to-file") << u"file:///etc/hostname"_s;
        QTest::newRow("redirect to ftp:") << QByteArray("/to-ftp") << u"abgelehnt"_s;
        QTest::newRow("cut body") << QByteArray("/cut") << u"vorzeitig geschlossen"_s;
        QTest::newRow("malformed xml") << QByteArray("/bad.xml") << u"Zeile 1, Spalte"_s;
        QTest::newRow("stalled server") << QByteArray("/stall") << u"Zeitüberschreitung"_s;
        QTest::newRow("stalled body") << QByteArray("/stall-body") << u"Zeitüberschreitung"_s;
        QTest::newRow("over 64 MiB announced") << QByteArray("/huge") << u"größer als 64 MB"_s;
        QTest::newRow("over 64 MiB without a length") << QByteArray("/endless") << u"größer als 64 MB"_s;
        QTest::newRow("nested deeper than 1000") << QByteArray("/deep.xml") << u"tiefer als 1000 Elemente"_s;
    }

    void failures()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, expected);
        LoopbackServer server;
        server.route("/broken", Response::text(500, SIMPLE_LIST));
        server.route("/bad", Response::text(400, SIMPLE_LIST));
        server.route("/loop", Response::redirect("/loop"));
        server.route("/to-file", Response::redirect("file:///etc/hostname"));
        server.route("/to-ftp", Response::redirect("ftp://127.0.0.1/list.xml"));
        Response cut = Response::text(200, SIMPLE_LIST);
        cut.cut_after = 40;
        server.route("/cut", cut);
        server.route("/bad.xml", Response::text(200, "<l><Mod name='a' hash='1'></l>"));
        Response stall = Response::text(200, SIMPLE_LIST);
        stall.stall_before_ms = -1;
        server.route("/stall", stall);
        Response stall_body = Response::text(200, SIMPLE_LIST);
        stall_body.stall_after = 20;
        server.route("/stall-body", stall_body);
        Response huge = Response::text(200, SIMPLE_LIST);
        huge.headers = {{"Content-Length", QByteArray::number(MAX_MOD_LIST_SIZE + 1)}};
        huge.stall_after = 1; // the connection stays open: the length alone is refused
        server.route("/huge", huge);
        Response endless = Response::text(200, QByteArray(MAX_MOD_LIST_SIZE + 2 * 1024 * 1024, ' '));
        endless.framing = Framing::Close;
        server.route("/endless", endless);
        server.route("/deep.xml",
                     Response::text(200,
                                    "<r>" + QByteArray("<a>").repeated(1000) + "<Mod name='x' hash='1'/>"
                                        + QByteArray("</a>").repeated(1000) + "</r>"));

        // Only the stalled servers meet a short limit; every other row keeps the program's own.
        std::optional<ShortTimeLimits> short_limits;
        if (path.startsWith("/stall"))
            short_limits.emplace();
        const QString failure = failure_of([&] { get_server_mods(server.url(QString::fromLatin1(path))); });
        QVERIFY2(failure.startsWith(u"Mod-Liste konnte nicht geladen werden: "_s), qPrintable(failure));
        QVERIFY2(failure.contains(expected), qPrintable(failure));
        QVERIFY2(failure.contains(u"127.0.0.1"_s), qPrintable(failure));
    }

    void nesting_up_to_the_bound_is_read()
    {
        const QByteArray document = "<r>" + QByteArray("<a>").repeated(998) + "<Mod name='x' hash='1'/>"
            + QByteArray("</a>").repeated(998) + "</r>";
        QCOMPARE(pairs(parse_server_mods(document)), (Pairs{{u"x"_s, u"1"_s}}));
    }

    void slow_but_moving_server_is_not_cut()
    {
        // Slices 500 ms apart with a 3 s limit: 4 s in all, yet never near 3 s without data.
        const ShortTimeLimits limits(std::chrono::milliseconds(3000));
        LoopbackServer server;
        Response slow = Response::text(200, SIMPLE_LIST);
        slow.pace_bytes = SIMPLE_LIST.size() / 8 + 1;
        slow.pace_ms = 500;
        server.route("/slow.xml", slow);
        QCOMPARE(get_server_mods(server.url(u"/slow.xml"_s)).size(), std::size_t(2));
    }

    void addresses_refused_before_any_request_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << u"file:///etc/passwd"_s;
        QTest::newRow("qrc") << u"qrc:/list.xml"_s;
        QTest::newRow("ftp") << u"ftp://127.0.0.1/list.xml"_s;
        QTest::newRow("no host") << u"http:///list.xml"_s;
        QTest::newRow("no scheme") << u"127.0.0.1/list.xml"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("data") << u"data:text/xml,<l><Mod name='a' hash='1'/></l>"_s;
    }

    void addresses_refused_before_any_request()
    {
        QFETCH(QString, address);
        const QString failure = failure_of([&] { get_server_mods(address); });
        QVERIFY2(failure.contains(u"nur http:// und https://"_s), qPrintable(failure));
    }

    void certificates_are_verified_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("self-signed") << int(LoopbackServer::HttpsUntrusted);
        QTest::newRow("wrong host") << int(LoopbackServer::HttpsWrongHost);
    }

    void certificates_are_verified()
    {
        QFETCH(int, mode);
        LoopbackServer server(static_cast<LoopbackServer::Mode>(mode));
        server.route("/list.xml", Response::text(200, SIMPLE_LIST));
        const QString failure = failure_of([&] { get_server_mods(server.url(u"/list.xml"_s)); });
        QVERIFY2(failure.contains(u"TLS-Fehler bei 127.0.0.1"_s), qPrintable(failure));
        QCOMPARE(server.hits("/list.xml"), 0);
    }

    void https_to_http_redirect_is_refused()
    {
        LoopbackServer plain;
        plain.route("/list.xml", Response::text(200, SIMPLE_LIST));
        LoopbackServer tls(LoopbackServer::Https);
        tls.route("/list.xml", Response::redirect(plain.url(u"/list.xml"_s).toUtf8()));
        const QString failure = failure_of([&] { get_server_mods(tls.url(u"/list.xml"_s)); });
        QVERIFY2(failure.contains(u"von https nach http"_s), qPrintable(failure));
        QCOMPARE(plain.hits("/list.xml"), 0);
    }

    void user_info_answers_a_login_request()
    {
        // A server behind HTTP Basic login: the mod list address carries the user and password,
        // and the archive address keeps them.
        LoopbackServer server;
        const Handler guarded = [](const Request& request) {
            if (request.header("Authorization") != "Basic " + QByteArray("player:pa ss").toBase64()) {
                Response refused = Response::text(401, "login");
                refused.add_header("WWW-Authenticate", "Basic realm=\"mods\"");
                return refused;
            }
            return Response::text(200, SIMPLE_LIST);
        };
        server.route("/list.xml", guarded);
        const QString address = u"http://player:pa%20ss@127.0.0.1:%1/list.xml?v=2"_s.arg(server.port());
        QCOMPARE(get_server_mods(address).size(), std::size_t(2));
        QCOMPARE(build_download_url(address), u"http://player:pa%20ss@127.0.0.1:%1/mods/{}.zip"_s.arg(server.port()));
    }

    void password_not_shown_in_failures()
    {
        LoopbackServer server;
        const QString failure =
            failure_of([&] { get_server_mods(u"http://player:geheim@127.0.0.1:%1/missing"_s.arg(server.port())); });
        QVERIFY2(failure.contains(u"Status 404"_s), qPrintable(failure));
        QVERIFY2(!failure.contains(u"geheim"_s), qPrintable(failure));
    }
};

TILLMESH_TEST_GUILESS_MAIN(ModListTest)
#include "test_mod_list.moc"
