#pragma once

// A small HTTP/1.1 and HTTPS server on 127.0.0.1 for tests, benchmarks and developer tools.
//
// It runs in its own thread, so client code that blocks (in the test thread or on a worker
// thread) can talk to it. Routes map a path to a canned Response or to a handler; a Response can
// also misbehave on purpose (cut the body, stall, lie about the length, redirect, chunked without
// length, gzip content coding, ranges honoured or answered wrongly, an endless body).
//
//     using namespace tillmesh::loopback;
//     LoopbackServer server(LoopbackServer::Https);      // or LoopbackServer::Http (the default)
//     LoopbackServer fixed(LoopbackServer::Http, 8080);  // on a chosen port (0: any free one)
//     trust_test_ca();                                    // this process now trusts the test CA
//     server.route("/modlist.xml", Response{200, {{"Content-Type", "text/xml"}}, body});
//     server.route("/mods/a.zip", Response::file(path));   // streamed from disk
//     server.route("/loop", Response::redirect("/loop"));
//     server.route("/gen", [](const Request& r) { return Response::text(200, r.target); });
//     QString url = server.url("/modlist.xml");        // "https://127.0.0.1:<port>/modlist.xml"
//     server.hits("/modlist.xml");                     // requests seen for that path
//
// Paths are matched against the request target's path as it arrives (still percent-encoded,
// query removed); when no route matches that, the percent-decoded path is tried, then the
// fallback handler (set_fallback), else a 404 is sent. Routes may be replaced or added at any time
// from any thread. Handlers run on the server thread and must be thread-safe themselves. A
// request head longer than 64 KiB is answered 400 and its connection closed.
//
// Call trust_test_ca() before the client builds its requests: a QNetworkRequest takes the default
// TLS configuration when it is made. Qt may send a request again on a new connection when a kept
// connection closes under it, so hits() can exceed the number of requests the client made.
//
// The test CA (one per process, made with the openssl command-line tool in a temporary folder on
// first use) signs the server certificates: Https serves one for "localhost" and 127.0.0.1;
// HttpsUntrusted serves a self-signed certificate that no trust store holds; HttpsWrongHost serves
// one signed by the test CA for "wrong-host.invalid" only.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace tillmesh::loopback {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

struct Request {
    QByteArray method;
    QByteArray target;     // as sent: path and query, percent-encoding untouched
    QByteArray path;       // target without query, still percent-encoded
    Headers headers;       // in the order sent, names as sent
    QByteArray body;       // only for requests that carry a Content-Length
    quint16 peer_port = 0; // the client's port: tells connections apart

    // The first header of that name (case-insensitive), or a null QByteArray.
    QByteArray header(const QByteArray& name) const;
};

// How the end of the body is shown to the client.
enum class Framing {
    Length,  // "Content-Length: <size>" (unless `headers` already holds a Content-Length, see below)
    Chunked, // "Transfer-Encoding: chunked", no length
    Close,   // neither length nor chunks: the connection is closed after the body
};

struct Response {
    int status = 200;
    Headers headers; // sent as given, in this order, after the status line
    QByteArray body;
    QString body_file; // when set, the body is streamed from this file instead of `body`

    Framing framing = Framing::Length;
    // Compress the body with gzip and send "Content-Encoding: gzip"; the Content-Length (when
    // framed by length) is then the compressed size, as a real server sends it.
    bool gzip = false;

    // A Content-Length in `headers` is sent as it stands (a lie, blanks, garbage) and no other is
    // added; the body then follows and the connection is closed after it.

    // Send only this many bytes of the (coded) body, then close the connection. -1: all.
    qint64 cut_after = -1;
    // Send "Connection: close" and close the connection after this answer (no keep-alive).
    bool close_after = false;
    // Wait before the status line is sent (ms); -1: send nothing, ever.
    int stall_before_ms = 0;
    // After this many body bytes, send nothing for `stall_ms` ms (-1: forever). -1: no stall.
    qint64 stall_after = -1;
    int stall_ms = -1;
    // Send the body in slices of `pace_bytes`, `pace_ms` apart (0: as fast as the socket takes it).
    qint64 pace_bytes = 0;
    int pace_ms = 0;
    // Answer a request with "Range: bytes=<first>-" by 206 with the rest of the body and its
    // Content-Range ("bytes <first>-<last>/<size>"), or 416 when <first> is past the end. Without
    // it a Range request gets the whole body with this response's own status.
    bool ranges = false;
    // Misbehaviour of a ranged answer: its body and Content-Range start this many bytes after the
    // byte asked for (negative: before it; clamped to the body).
    qint64 range_shift = 0;
    // Misbehaviour: the total in the Content-Range is this much larger than the body.
    qint64 range_total_shift = 0;
    // Send `body` over and over, never ending (with Framing::Chunked: an endless body without a
    // length), until the client closes the connection. Not with `body_file`, gzip or ranges.
    bool endless = false;

    void add_header(const QByteArray& name, const QByteArray& value) { headers.append({name, value}); }

    static Response text(int status, const QByteArray& body,
                         const QByteArray& content_type = "text/plain; charset=utf-8");
    // A redirect to `location` (sent as given: relative or absolute, any scheme).
    static Response redirect(const QByteArray& location, int status = 302);
    // The file at `path`, streamed from disk (404 when it cannot be opened at request time).
    static Response file(const QString& path, const QByteArray& content_type = "application/octet-stream");
};

using Handler = std::function<Response(const Request&)>;

class LoopbackServer {
public:
    enum Mode { Http, Https, HttpsUntrusted, HttpsWrongHost };

    // Listens on 127.0.0.1 on `port` (0: any free port) before it returns. Throws
    // std::runtime_error when it cannot, e.g. when the port is taken (or when the certificates for
    // an HTTPS mode cannot be made).
    explicit LoopbackServer(Mode mode = Http, quint16 port = 0);
    // close()
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    void route(const QByteArray& path, Response response);
    void route(const QByteArray& path, Handler handler);
    void remove_route(const QByteArray& path);
    // Called for requests that no route matches (the default answers 404).
    void set_fallback(Handler handler);

    Mode mode() const;
    quint16 port() const;
    QString scheme() const;                 // "http" or "https"
    QString base_url() const;               // "<scheme>://127.0.0.1:<port>"
    QString url(const QString& path) const; // base_url() + path (path sent as given)

    // Requests seen whose path (as sent, or percent-decoded) equals `path`.
    int hits(const QByteArray& path) const;
    int total_hits() const;
    // Every request seen, in arrival order.
    QList<Request> requests() const;
    void reset_counters();

    // Stops listening, closes every connection (stalled ones too) and stops the thread: from now
    // on clients get "connection refused". The counters stay readable. Callable from any thread
    // but the server's own (so not from a handler).
    void close();

    struct State; // opaque; lives in the source file

private:
    std::unique_ptr<State> state_;
};

// The test CA's certificate (made on first use; throws std::runtime_error when it cannot be).
QSslCertificate test_ca_certificate();

// Adds the test CA to the default TLS configuration of this process, so that clients created
// afterwards trust the Https servers. The system's CAs stay; nothing outside the process changes.
void trust_test_ca();

// The gzip form (RFC 1952) of `data`.
QByteArray gzip(const QByteArray& data);

} // namespace tillmesh::loopback
