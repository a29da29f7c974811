// The loopback server itself: what a real Qt client sees of each of its behaviours.

#include "loopback_server.h"
#include "support/test_main.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslError>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace tillmesh::loopback;

namespace {

struct Result {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QByteArray content_length;
    QList<QSslError> ssl_errors;
};

Result get(const QString& url, int timeout_ms = 120000)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setTransferTimeout(timeout_ms);
    QNetworkReply* reply = manager.get(request);
    Result result;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [&](const QList<QSslError>& errors) { result.ssl_errors = errors; });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.content_length = reply->rawHeader("Content-Length");
    delete reply;
    return result;
}

} // namespace

class LoopbackServerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { trust_test_ca(); }

    void serves_routes_and_counts()
    {
        LoopbackServer server;
        server.route("/a b", Response::text(200, "hello"));
        const Result r = get(server.url(u"/a b"_s));
        QCOMPARE(r.error, QNetworkReply::NoError);
        QCOMPARE(r.body, QByteArray("hello"));
        QCOMPARE(server.hits("/a b"), 1);
        QCOMPARE(server.hits("/a%20b"), 1);
        QCOMPARE(server.requests().value(0).path, QByteArray("/a%20b"));
        QCOMPARE(get(server.url(u"/missing"_s)).status, 404);
    }

    void https_trusted_untrusted_wrong_host()
    {
        LoopbackServer good(LoopbackServer::Https);
        good.route("/x", Response::text(200, "tls"));
        QCOMPARE(get(good.url(u"/x"_s)).body, QByteArray("tls"));
        // The name "localhost" is in the certificate as well.
        QCOMPARE(get(u"https://localhost:%1/x"_s.arg(good.port())).body, QByteArray("tls"));

        LoopbackServer untrusted(LoopbackServer::HttpsUntrusted);
        untrusted.route("/x", Response::text(200, "tls"));
        Result r = get(untrusted.url(u"/x"_s));
        QCOMPARE(r.error, QNetworkReply::SslHandshakeFailedError);
        QVERIFY(!r.ssl_errors.isEmpty());

        LoopbackServer wrong(LoopbackServer::HttpsWrongHost);
        wrong.route("/x", Response::text(200, "tls"));
        r = get(wrong.url(u"/x"_s));
        QCOMPARE(r.error, QNetworkReply::SslHandshakeFailedError);
        QVERIFY(std::any_of(r.ssl_errors.begin(), r.ssl_errors.end(),
                            [](const QSslError& e) { return e.error() == QSslError::HostNameMismatch; }));
    }

    void gzip_chunked_close_and_cut()
    {
        LoopbackServer server;
        const QByteArray body = QByteArray(100000, 'z') + "end";
        Response zipped = Response::text(200, body);
        zipped.gzip = true;
        server.route("/gz", zipped);
        Response chunked = Response::text(200, body);
        chunked.framing = Framing::Chunked;
        chunked.pace_bytes = 4096;
        server.route("/chunked", chunked);
        Response closed = Response::text(200, body);
        closed.framing = Framing::Close;
        server.route("/close", closed);
        Response cut = Response::text(200, body);
        cut.cut_after = 1000;
        server.route("/cut", cut);

        QCOMPARE(get(server.url(u"/gz"_s)).body, body);
        QCOMPARE(get(server.url(u"/chunked"_s)).body, body);
        QCOMPARE(get(server.url(u"/close"_s)).body, body);
        const Result r = get(server.url(u"/cut"_s));
        QVERIFY(r.error != QNetworkReply::NoError);
        QCOMPARE(r.body.size(), 1000);
    }

    void lies_stalls_and_redirects()
    {
        LoopbackServer server;
        Response lie = Response::text(200, "short");
        lie.add_header("Content-Length", "50");
        server.route("/lie", lie);
        Response stall = Response::text(200, "never");
        stall.stall_before_ms = -1;
        server.route("/stall", stall);
        Response pause = Response::text(200, "0123456789");
        pause.stall_after = 4;
        pause.stall_ms = 200;
        server.route("/pause", pause);
        server.route("/r1", Response::redirect("/r2"));
        server.route("/r2", Response::redirect(server.url(u"/end"_s).toUtf8(), 301));
        server.route("/end", Response::text(200, "end"));
        server.route("/loop", Response::redirect("/loop"));

        QVERIFY(get(server.url(u"/lie"_s)).error != QNetworkReply::NoError);
        QCOMPARE(get(server.url(u"/stall"_s), 300).error, QNetworkReply::OperationCanceledError);
        QCOMPARE(get(server.url(u"/pause"_s)).body, QByteArray("0123456789"));
        Response silent = Response::text(200, "0123456789");
        silent.stall_after = 4; // and then nothing, ever
        server.route("/silent", silent);
        const Result r = get(server.url(u"/silent"_s), 500);
        QCOMPARE(r.error, QNetworkReply::OperationCanceledError);
        QCOMPARE(get(server.url(u"/r1"_s)).body, QByteArray("end"));
        QCOMPARE(get(server.url(u"/loop"_s)).error, QNetworkReply::TooManyRedirectsError);
        // Qt resends some requests of a redirect chain on a new connection, so the count is not exact.
        QVERIFY(server.hits("/loop") > 50);
    }

    void file_and_handler()
    {
        LoopbackServer server;
        QTemporaryFile file;
        QVERIFY(file.open());
        const QByteArray data = QByteArray(3 << 20, 'f');
        file.write(data);
        file.flush();
        server.route("/file", Response::file(file.fileName()));
        server.route("/echo", [](const Request& r) { return Response::text(200, r.target); });
        QCOMPARE(get(server.url(u"/file"_s)).body, data);
        QCOMPARE(get(server.url(u"/echo?q=1"_s)).body, QByteArray("/echo?q=1"));
    }

    void chosen_port_taken_port_and_close()
    {
        LoopbackServer first;
        first.route("/x", Response::text(200, "first"));
        QCOMPARE(get(first.url(u"/x"_s)).body, QByteArray("first"));
        const quint16 port = first.port();
        try {
            LoopbackServer taken(LoopbackServer::Http, port);
            QFAIL("a second server listens on a taken port");
        } catch (const std::runtime_error& e) {
            const QByteArray address = "127.0.0.1:" + QByteArray::number(port);
            QVERIFY2(QByteArray(e.what()).contains(address), e.what());
        }

        first.close();
        QCOMPARE(get(first.url(u"/x"_s)).error, QNetworkReply::ConnectionRefusedError);
        QCOMPARE(first.hits("/x"), 1);

        LoopbackServer second(LoopbackServer::Http, port); // the port is free again
        QCOMPARE(second.port(), port);
        second.route("/x", Response::text(200, "second"));
        QCOMPARE(get(second.url(u"/x"_s)).body, QByteArray("second"));
    }
};

TILLMESH_TEST_GUILESS_MAIN(LoopbackServerTest)
#include "test_loopback_server.moc"
