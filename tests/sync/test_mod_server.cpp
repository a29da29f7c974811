// The folder-serving game server: its mod list as the program reads it, its archives, and
// request paths that try to leave the folder.

#include "sync_fixture.h"

#include "inventory/mod_hash.h"
#include "mod_server.h"
#include "server/mod_list.h"
#include "support/event_wait.h"
#include "support/symbolic_link.h"
#include "support/test_main.h"
#include "support/wine.h"

#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using tillmesh::mod_server::ModServer;

namespace tillmesh::test {

namespace {

// The status stays 0 when no connection came about or no status line arrived, so comparing it with
// an expected code fails instead of passing by accident.
struct RawResponse {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Sends `target` exactly as given (no client-side normalisation of "..") and reads the answer
// up to the server's close.
RawResponse raw_get(quint16 port, const QByteArray& target, const QByteArray& method = "GET",
                    const QByteArray& extra_headers = {})
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    RawResponse response;
    if (!socket.waitForConnected(EVENT_TIMEOUT_MS))
        return response;
    // The blank line that ends the request follows extra_headers directly, so each header passed
    // there must bring its own "\r\n", as "Range: bytes=0-\r\n" does.
    socket.write(method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers + "\r\n");
    QByteArray data;
    // The loop ends when the server closes the connection or when nothing arrives within the
    // timeout. A server that kept the connection open would therefore cost each request the full
    // timeout.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(EVENT_TIMEOUT_MS))
        data += socket.readAll();
    // Bytes that arrived together with the close are still in the socket's buffer after the loop;
    // without this read the end of a body could be lost.
    data += socket.readAll();
    const qsizetype split = data.indexOf("\r\n\r\n");
    // The cut falls before the "\r\n\r\n", so the last header line in head has no line end. A
    // search for a header with "\r\n" behind it finds it just when another header follows.
    response.head = data.left(split);
    response.body = split < 0 ? QByteArray() : data.mid(split + 4);
    // "HTTP/1.1 206 Partial Content" splits into "HTTP/1.1", "206" and the words of the reason;
    // the second piece is the status.
    const QList<QByteArray> status_line = response.head.left(response.head.indexOf("\r\n")).split(' ');
    if (status_line.size() >= 2)
        response.status = status_line[1].toInt();
    return response;
}

} // namespace

class TestModServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mod_list_holds_every_archive_with_its_hash();
    void archives_are_served_by_name();
    void the_rest_of_an_archive_is_served_data();
    void the_rest_of_an_archive_is_served();
    void paths_never_leave_the_folder_data();
    void paths_never_leave_the_folder();
};

void TestModServer::mod_list_holds_every_archive_with_its_hash()
{
    SyncFolders f;
    // Characters the XML must escape: '&' in a file name, '"' (which Windows does not allow in
    // file names) in a listed extra.
    write_file(f.served(u"b & 'quoted'.zip"_s), archive_bytes("b"));
    write_file(f.served(u"a mod Ü.zip"_s), archive_bytes("a"));
    // This file, the one ending in upper-case ".ZIP" and the folder named "folder.zip" are missing
    // from the expected entries: the list takes regular files whose name ends in ".zip" exactly.
    write_file(f.served(u"readme.txt"_s), "no archive");
    write_file(f.served(u"upper.ZIP"_s), "no archive either");
    QVERIFY(QDir(f.server).mkdir(u"folder.zip"_s));
    ModServer server(f.server);
    // The extra entry has no file behind it. Its hash goes in as "ABCDEF" and is expected back as
    // "abcdef", so hashes have to be compared in lower case.
    server.list_extra(u"extra \"quoted\""_s, u"ABCDEF"_s);

    const ServerModList mods = get_server_mods(server.modlist_url());
    std::vector<ServerModList::Entry> entries(mods.begin(), mods.end());
    // In name order, although the "b" archive was written first. The comparison covers order and
    // number as well, so an additional entry would fail it.
    const std::vector<ServerModList::Entry> expected{
        {u"a mod Ü"_s, giants_md5(f.served(u"a mod Ü.zip"_s))},
        {u"b & 'quoted'"_s, giants_md5(f.served(u"b & 'quoted'.zip"_s))},
        {u"extra \"quoted\""_s, u"abcdef"_s},
    };
    QCOMPARE(entries, expected);
}

void TestModServer::archives_are_served_by_name()
{
    SyncFolders f;
    // The odd 17 bytes make the size no multiple of a round block size, so a server that sends in
    // blocks has to get a shorter last one right.
    const QByteArray big = archive_bytes("big", 5 * 1024 * 1024 + 17);
    write_file(f.served(u"big mod Ü.zip"_s), big);
    ModServer server(f.server);
    // "%20" is the blank and "%C3%9C" the two UTF-8 bytes of "Ü"; the server must decode them
    // before it looks for the file.
    const RawResponse got = raw_get(server.port(), "/mods/big%20mod%20%C3%9C.zip");
    QCOMPARE(got.status, 200);
    QVERIFY(got.head.contains(QByteArray("Content-Length: " + QByteArray::number(big.size()))));
    // The sizes are compared first, so a truncated body is reported with two numbers; the contents
    // go through QVERIFY, which does not print megabytes on a mismatch.
    QCOMPARE(got.body.size(), big.size());
    QVERIFY(got.body == big);
    const RawResponse head = raw_get(server.port(), "/mods/big%20mod%20%C3%9C.zip", "HEAD");
    QCOMPARE(head.status, 200);
    QVERIFY(head.body.isEmpty());
    // There is no big.zip in the folder, yet 405 is expected and not 404: the method is judged
    // before the path.
    QCOMPARE(raw_get(server.port(), "/mods/big.zip", "POST").status, 405);
}

// The archive has 3000 bytes, so 2999 is the last valid start. A start of 3000 or more selects
// nothing and gets 416, with "*" in place of the range and the size still given.
void TestModServer::the_rest_of_an_archive_is_served_data()
{
    QTest::addColumn<qint64>("first");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("content_range");
    QTest::newRow("from byte 0") << 0LL << 206 << QByteArray("bytes 0-2999/3000");
    QTest::newRow("from the middle") << 1234LL << 206 << QByteArray("bytes 1234-2999/3000");
    QTest::newRow("the last byte") << 2999LL << 206 << QByteArray("bytes 2999-2999/3000");
    QTest::newRow("at the end") << 3000LL << 416 << QByteArray("bytes */3000");
    QTest::newRow("past the end") << 5000LL << 416 << QByteArray("bytes */3000");
}

void TestModServer::the_rest_of_an_archive_is_served()
{
    QFETCH(qint64, first);
    QFETCH(int, status);
    QFETCH(QByteArray, content_range);
    SyncFolders f;
    const QByteArray data = archive_bytes("ranged", 3000);
    write_file(f.served(u"ranged.zip"_s), data);
    ModServer server(f.server);
    // The range is left open at its end, "bytes=1234-", the form that asks for the rest of a file.
    const RawResponse got =
        raw_get(server.port(), "/mods/ranged.zip", "GET", "Range: bytes=" + QByteArray::number(first) + "-\r\n");
    QCOMPARE(got.status, status);
    QVERIFY2(got.head.contains(QByteArray("\r\nContent-Range: " + content_range + "\r\n")), got.head.constData());
    // With a start of 1234 the length must be 3000 - 1234 = 1766, the size of the part and not of
    // the archive. A 416 carries no part, so its body is not looked at.
    if (status == 206) {
        QVERIFY(
            got.head.contains(QByteArray("\r\nContent-Length: " + QByteArray::number(data.size() - first) + "\r\n")));
        QVERIFY(got.body == data.mid(first));
    }
}

void TestModServer::paths_never_leave_the_folder_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    // The two rows with 200 show that the server does serve this folder; without them a server
    // refusing everything would pass the rest.
    QTest::newRow("the archive") << QByteArray("/mods/inside.zip") << 200;
    QTest::newRow("with a query") << QByteArray("/mods/inside.zip?x=1") << 200;
    // secret.zip lies one level above the served folder, so following the ".." would find a real
    // file: the 404 does not come from a wrong path.
    QTest::newRow("dot segments") << QByteArray("/mods/../secret.zip") << 404;
    QTest::newRow("encoded dot segments") << QByteArray("/mods/%2e%2e%2fsecret.zip") << 404;
    QTest::newRow("encoded backslash") << QByteArray("/mods/..%5csecret.zip") << 404;
    QTest::newRow("absolute path") << QByteArray("/mods/%2ftmp%2fsecret.zip") << 404;
    // The test creates sub/nested.zip, so the 404 means that archives are served from the folder
    // itself and not from folders inside it.
    QTest::newRow("subfolder") << QByteArray("/mods/sub/nested.zip") << 404;
    QTest::newRow("link to outside") << QByteArray("/mods/link.zip") << 404;
    QTest::newRow("a folder named .zip") << QByteArray("/mods/folder.zip") << 404;
    QTest::newRow("not under /mods") << QByteArray("/inside.zip") << 404;
    QTest::newRow("colon") << QByteArray("/mods/c%3asecret.zip") << 404;
    // Cut at the NUL, the name would be "inside.zip", which exists and would give 200; the 404
    // shows that the whole decoded name is judged.
    QTest::newRow("NUL") << QByteArray("/mods/inside.zip%00.zip") << 404;
}

void TestModServer::paths_never_leave_the_folder()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    SyncFolders f;
    write_file(f.served(u"inside.zip"_s), "inside");
    write_file(f.served(u"sub/nested.zip"_s), "nested");
    write_file(f.dir.filePath(u"secret.zip"_s), "secret");
    QVERIFY(QDir(f.server).mkdir(u"folder.zip"_s));
    if (target == "/mods/link.zip") {
        // The result is empty when the link was made and holds the reason otherwise. The link is
        // made for its own row alone, so a system that refuses it skips this row and still runs
        // the others.
        const QString refused = make_symbolic_link(f.dir.filePath(u"secret.zip"_s), f.served(u"link.zip"_s));
        if (!refused.isEmpty()) {
            TILLMESH_SKIP_UNDER_WINE("no symbolic links (CreateSymbolicLinkW fails)");
            QSKIP(qPrintable(u"no symbolic link can be made here: "_s + refused));
        }
    }
    ModServer server(f.server);
    const RawResponse got = raw_get(server.port(), target);
    QCOMPARE(got.status, status);
    // Checked for every row, whatever its status. An error page that repeated the requested
    // "secret.zip" would fail here too.
    QVERIFY(!got.body.contains("secret"));
    if (status == 200)
        QCOMPARE(got.body, QByteArray("inside"));
}

} // namespace tillmesh::test

TILLMESH_TEST_GUILESS_MAIN(tillmesh::test::TestModServer)
#include "test_mod_server.moc"
