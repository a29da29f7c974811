#include "loopback_server.h"

#include "test_certificates.h"

#include <QFile>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

using namespace Qt::StringLiterals;

namespace tillmesh::loopback {

// Returns the first match, ignoring case. An absent header and one with an empty value both give
// an empty result.
QByteArray Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

Response Response::text(int status, const QByteArray& body, const QByteArray& content_type)
{
    Response r;
    r.status = status;
    r.headers = {{"Content-Type", content_type}};
    r.body = body;
    return r;
}

Response Response::redirect(const QByteArray& location, int status)
{
    Response r;
    r.status = status;
    r.headers = {{"Location", location}};
    return r;
}

// Stores the path alone. The file is opened when a connection starts the response, so each request
// sees its current content, and a file that cannot be opened then gives a 404.
Response Response::file(const QString& path, const QByteArray& content_type)
{
    Response r;
    r.headers = {{"Content-Type", content_type}};
    r.body_file = path;
    return r;
}

namespace {

QByteArray reason_phrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 416:
        return "Range Not Satisfiable";
    case 408:
        return "Request Timeout";
    case 429:
        return "Too Many Requests";
    case 504:
        return "Gateway Timeout";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        // Keeps the status line well-formed for a code without an entry: 418 is sent as "HTTP/1.1
        // 418 Status".
        return "Status";
    }
}

// Lets send_head leave out a header that the route has set itself, so that a deliberately odd
// value is sent alone.
bool has_header(const Headers& headers, const QByteArray& name)
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

constexpr qint64 slice_size = 1 << 20;        // bytes handed to the socket at a time
// Tested before each slice, so the socket can hold just under 4 MiB plus one more slice of 1 MiB.
constexpr qint64 max_pending = 4 << 20;       // bytes the socket may hold before we wait
constexpr qint64 max_request_head = 64 << 10; // a longer request head is refused

} // namespace

// Shared by the server thread and the threads that use LoopbackServer. The mutex guards the
// routes, the fallback and the seen requests; mode and port are set during construction and do not
// change after it.
struct LoopbackServer::State {
    Mode mode = Http;
    quint16 port = 0;
    QThread thread;
    QObject* context = nullptr; // lives in `thread`; parent of the listener and the connections

    mutable std::mutex mutex;
    std::map<QByteArray, Handler> routes;
    Handler fallback;
    QList<Request> seen;

    Response respond(const Request& request);
};

Response LoopbackServer::State::respond(const Request& request)
{
    // The handler is copied under the lock and called after its release, so a handler may itself
    // call route() or hits() without a deadlock, and a slow one does not block other threads.
    Handler handler;
    {
        std::lock_guard lock(mutex);
        // Recorded before the handler runs, so requests that end in a 404 or are still being
        // answered count as hits too.
        seen.append(request);
        auto it = routes.find(request.path);
        // The path as sent is tried first, then its decoded form: a request for "/a%20b" also
        // finds a route registered as "/a b".
        if (it == routes.end())
            it = routes.find(QByteArray::fromPercentEncoding(request.path));
        if (it != routes.end())
            handler = it->second;
        else
            handler = fallback;
    }
    if (!handler)
        return Response::text(404, "not found\n");
    try {
        // An exception must not travel up into the Qt event loop of the server thread, so it
        // becomes a 500 that carries its message.
        return handler(request);
    } catch (const std::exception& e) {
        return Response::text(500, QByteArray("handler failed: ") + e.what());
    }
}

namespace {

// One client connection: reads requests, answers them one after the other (keep-alive).
class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, LoopbackServer::State* state, QObject* parent)
        : QObject(parent), socket_(socket), state_(state)
    {
        // The socket now belongs to the connection and goes away with it, which happens once the
        // peer has disconnected.
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { on_ready_read(); });
        connect(socket_, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { deleteLater(); });
        // Data may have arrived before readyRead was connected, and no new signal would announce
        // it, so the buffer is read once by hand.
        on_ready_read();
    }

private:
    void on_ready_read()
    {
        input_ += socket_->readAll();
        // Bytes that arrive during a response stay in the buffer; finish() turns to them once the
        // response is done.
        if (!responding_)
            next_request();
    }

    void next_request()
    {
        // Nothing is taken from the buffer until a request is complete. An incomplete one is
        // parsed again from its start when more bytes arrive.
        const qsizetype end = input_.indexOf("\r\n\r\n");
        // `end` is still -1 after the refusal has started, so the check below leaves the method.
        if (end < 0 && input_.size() > max_request_head) {
            disconnect(socket_, &QTcpSocket::readyRead, this, nullptr); // nothing more is read
            input_.clear();
            head_only_ = false;
            close_after_ = true;
            start(Response::text(400, "request head too long\n"));
        }
        if (end < 0)
            return;
        const QByteArray head = input_.left(end);
        const QList<QByteArray> lines = head.split('\n');
        Request request;
        // "GET /a?x=1 HTTP/1.1" gives the method "GET", the target "/a?x=1" and the path "/a".
        // value() returns an empty array for a missing part, so a malformed line does not read out
        // of range.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        const qsizetype query = request.target.indexOf('?');
        request.path = query < 0 ? request.target : request.target.left(query);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // A missing Content-Length converts to 0, so the request is complete right after its head.
        // With a head of 100 bytes and a length of 20, the code waits for 124 bytes.
        const qint64 body_length = request.header("Content-Length").trimmed().toLongLong();
        if (input_.size() < end + 4 + body_length)
            return; // wait for the request body
        request.body = input_.mid(end + 4, body_length);
        request.peer_port = socket_->peerPort();
        // Removes exactly this request; what remains is the beginning of the next one on the same
        // connection.
        input_.remove(0, end + 4 + body_length);
        close_after_ = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
        head_only_ = request.method == "HEAD";
        start(state_->respond(request), request.header("Range"));
    }

    // The first byte of "bytes=<first>-", or -1.
    static qint64 range_start(const QByteArray& range)
    {
        const QByteArray text = range.trimmed();
        if (!text.startsWith("bytes=") || !text.endsWith('-'))
            return -1;
        bool ok = false;
        // "bytes=500-" has 10 characters, so the 3 after the "=" are read as 500. Forms such as
        // "bytes=0-499" or "bytes=-500" have already given -1 and are answered with the full body.
        const qint64 first = text.mid(6, text.size() - 7).toLongLong(&ok);
        return ok && first >= 0 ? first : -1;
    }

    // Settles everything about a response before its first byte goes out. The order matters: gzip
    // replaces the body, a range then counts in the resulting bytes, and cut, endless and HEAD
    // finally decide how much is sent.
    void start(Response response, const QByteArray& range = {})
    {
        responding_ = true;
        response_ = std::move(response);
        close_after_ = close_after_ || response_.close_after;
        sent_ = 0;
        stalled_ = false;
        file_.reset();
        if (!response_.body_file.isEmpty()) {
            file_ = std::make_unique<QFile>(response_.body_file);
            if (!file_->open(QIODevice::ReadOnly)) {
                file_.reset();
                response_ = Response::text(404, "file not found\n");
            }
        }
        if (response_.gzip) {
            if (file_) {
                // Compression needs the whole content in memory, so the file is read at once and
                // served as an ordinary body from here on.
                response_.body = file_->readAll();
                file_.reset();
            }
            response_.body = gzip(response_.body);
        }
        body_size_ = file_ ? file_->size() : response_.body.size();
        if (response_.ranges && range_start(range) >= 0) {
            const qint64 asked = range_start(range);
            if (asked >= body_size_) {
                const QByteArray total = QByteArray::number(body_size_);
                file_.reset();
                response_ = Response::text(416, "range not satisfiable\n");
                response_.add_header("Content-Range", "bytes */" + total);
                body_size_ = response_.body.size();
            } else {
                // With 1000 bytes, a request from 400 and a shift of -10, the header says "bytes
                // 390-999/1000" and 610 bytes follow. range_total_shift changes just the total in
                // the header, not the data.
                const qint64 first = std::clamp<qint64>(asked + response_.range_shift, 0, body_size_ - 1);
                response_.status = 206;
                response_.add_header("Content-Range",
                                     "bytes " + QByteArray::number(first) + '-' + QByteArray::number(body_size_ - 1)
                                         + '/' + QByteArray::number(body_size_ + response_.range_total_shift));
                if (file_)
                    file_->seek(first);
                else
                    response_.body = response_.body.mid(first);
                body_size_ -= first;
            }
        }
        // body_size_ stays the announced length, while to_send_ is what really goes out: a body of
        // 1000 bytes cut after 300 announces 1000 and ends early.
        to_send_ = response_.cut_after >= 0 ? std::min(response_.cut_after, body_size_) : body_size_;
        if (response_.endless && !file_ && body_size_ > 0)
            to_send_ = std::numeric_limits<qint64>::max();
        // A HEAD request gets the same headers as a GET, including the length, but no body.
        if (head_only_)
            to_send_ = 0;

        const bool own_length = has_header(response_.headers, "Content-Length");
        // In these cases the client cannot rely on the announced length to find the end of the
        // body, so the connection must not be reused.
        if (own_length || response_.framing == Framing::Close || response_.cut_after >= 0)
            close_after_ = true;

        // responding_ stays true, so later requests on this connection are buffered and not
        // answered either.
        if (response_.stall_before_ms < 0)
            return; // silent forever
        if (response_.stall_before_ms > 0)
            QTimer::singleShot(response_.stall_before_ms, this, [this] { send_head(); });
        else
            send_head();
    }

    void send_head()
    {
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(response_.status) + ' ' + reason_phrase(response_.status) + "\r\n";
        for (const auto& [name, value] : response_.headers)
            head += name + ": " + value + "\r\n";
        if (response_.gzip && !has_header(response_.headers, "Content-Encoding"))
            head += "Content-Encoding: gzip\r\n";
        if (!has_header(response_.headers, "Content-Length")) {
            if (response_.framing == Framing::Length)
                head += "Content-Length: " + QByteArray::number(body_size_) + "\r\n";
            else if (response_.framing == Framing::Chunked)
                head += "Transfer-Encoding: chunked\r\n";
        }
        if (close_after_)
            head += "Connection: close\r\n";
        head += "\r\n";
        socket_->write(head);
        // Until this is set, pump() returns at once; otherwise a bytesWritten left over from the
        // previous response could send body bytes ahead of a delayed head.
        head_sent_ = true;
        pump();
    }

    // Hands body bytes to the socket while it has room, honouring stalls, pacing and cuts.
    void pump()
    {
        // Called after the head, after each write and after a pause. The waiting_ check keeps a
        // bytesWritten signal from ending a pause early.
        if (!responding_ || !head_sent_ || waiting_)
            return;
        while (sent_ < to_send_) {
            if (socket_->bytesToWrite() >= max_pending)
                return; // bytesWritten calls again
            if (response_.stall_after >= 0 && !stalled_ && sent_ >= response_.stall_after) {
                // Set before the pause, so the stall happens once per response and sending goes on
                // afterwards.
                stalled_ = true;
                if (response_.stall_ms < 0) {
                    waiting_ = true; // silent forever: nothing wakes it again
                    return;
                }
                wait(response_.stall_ms);
                return;
            }
            qint64 n = std::min(to_send_ - sent_, slice_size);
            if (response_.pace_bytes > 0)
                n = std::min(n, response_.pace_bytes);
            // Shortens the slice so that the stall begins at the exact byte: with stall_after
            // 1500000, the slices before it are 1048576 and 451424 bytes.
            if (response_.stall_after >= 0 && !stalled_)
                n = std::min(n, response_.stall_after - sent_);
            // An endless body is read in a circle: with 10 bytes and 25 sent, the next slice is
            // bytes 5 to 9, and the one after it starts at 0 again.
            QByteArray slice = file_ ? file_->read(n)
                : response_.endless
                ? response_.body.mid(sent_ % body_size_, std::min(n, body_size_ - sent_ % body_size_))
                : response_.body.mid(sent_, n);
            if (slice.isEmpty()) { // the file shrank under us
                socket_->disconnectFromHost();
                return;
            }
            sent_ += slice.size();
            // Each slice becomes one chunk with its length in hexadecimal, so a full slice of 1
            // MiB is announced as "100000".
            if (response_.framing == Framing::Chunked && !has_header(response_.headers, "Content-Length"))
                socket_->write(QByteArray::number(slice.size(), 16) + "\r\n" + slice + "\r\n");
            else
                socket_->write(slice);
            // There is no pause after the last piece, so the response ends without an extra delay.
            if (response_.pace_bytes > 0 && response_.pace_ms > 0 && sent_ < to_send_) {
                wait(response_.pace_ms);
                return;
            }
        }
        finish();
    }

    void wait(int ms)
    {
        waiting_ = true;
        QTimer::singleShot(ms, this, [this] {
            waiting_ = false;
            pump();
        });
    }

    void finish()
    {
        // Without the closing zero chunk, the client can tell that a cut body is incomplete. A cut
        // at or beyond the body's length leaves it whole and counts as none.
        const bool cut = response_.cut_after >= 0 && response_.cut_after < body_size_;
        if (response_.framing == Framing::Chunked && !cut && !head_only_
            && !has_header(response_.headers, "Content-Length"))
            socket_->write("0\r\n\r\n");
        responding_ = false;
        head_sent_ = false;
        file_.reset();
        if (close_after_) {
            disconnect(socket_, &QTcpSocket::readyRead, this, nullptr); // what follows is ignored
            socket_->disconnectFromHost();                              // sends what is pending first
            return;
        }
        // A request that arrived during the response raises no further readyRead, so it has to be
        // taken up here.
        if (!input_.isEmpty())
            next_request();
    }

    QTcpSocket* socket_;
    // Not owned; close() deletes all connections before the state can go away.
    LoopbackServer::State* state_;
    QByteArray input_;
    Response response_;
    std::unique_ptr<QFile> file_;
    qint64 body_size_ = 0;
    qint64 to_send_ = 0;
    qint64 sent_ = 0;
    bool responding_ = false;
    bool head_sent_ = false;
    bool waiting_ = false;
    bool stalled_ = false;
    bool close_after_ = false;
    bool head_only_ = false;
};

} // namespace

LoopbackServer::LoopbackServer(Mode mode, quint16 port) : state_(std::make_unique<State>())
{
    state_->mode = mode;
    QSslConfiguration tls;
    if (mode != Http) {
        const auto kind = mode == Https ? CertificateKind::Trusted
            : mode == HttpsUntrusted    ? CertificateKind::SelfSigned
                                        : CertificateKind::WrongHost;
        const ServerIdentity identity = server_identity(kind);
        tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(identity.chain);
        tls.setPrivateKey(identity.key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    }

    state_->thread.setObjectName(u"loopback-server"_s);
    state_->thread.start();
    state_->context = new QObject;
    // The context has no parent, as moveToThread requires. Objects made under it must be created
    // on the server thread, hence the call below.
    state_->context->moveToThread(&state_->thread);

    QString failure;
    State* state = state_.get();
    // Blocks until the listener is set up. This is why the lambda may hold `failure` by reference
    // and why the port is known when the constructor returns.
    QMetaObject::invokeMethod(
        state_->context,
        [state, mode, port, tls, &failure] {
            QTcpServer* listener = nullptr;
            if (mode == Http) {
                listener = new QTcpServer(state->context);
            } else {
                auto* ssl = new QSslServer(state->context);
                ssl->setSslConfiguration(tls);
                // Qt drops a connection whose handshake is not done after 5 s: a busy machine
                // (two loaded cores, Wine) takes longer now and then. Only a test decides on time.
                ssl->setHandshakeTimeout(600000); // longer than any test may run
                listener = ssl;
            }
            QObject::connect(listener, &QTcpServer::pendingConnectionAvailable, listener, [state, listener] {
                // One signal may stand for several waiting connections, so the queue is emptied
                // each time.
                while (QTcpSocket* socket = listener->nextPendingConnection())
                    new Connection(socket, state, state->context);
            });
            if (!listener->listen(QHostAddress::LocalHost, port))
                failure = listener->errorString();
            // With port 0 the system picks a free port, and this reads back the one it chose.
            state->port = listener->serverPort();
        },
        Qt::BlockingQueuedConnection);
    if (!failure.isEmpty()) {
        // A constructor that throws does not run the destructor, and a QThread must not be
        // destroyed while it is running.
        close();
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + failure.toStdString());
    }
}

LoopbackServer::~LoopbackServer()
{
    close();
}

void LoopbackServer::close()
{
    QObject* context = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        // The exchange makes a second call return early, as when the destructor follows an
        // explicit close(). The lock is released before the wait below, so a handler that needs it
        // can still finish.
        context = std::exchange(state_->context, nullptr);
    }
    if (!context)
        return;
    // Sockets and timers have to be destroyed on the thread they live in, and that thread's event
    // loop must still be running for this call.
    QMetaObject::invokeMethod(
        context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    state_->thread.quit();
    state_->thread.wait();
}

void LoopbackServer::route(const QByteArray& path, Response response)
{
    // Each request gets its own copy, because the connection moves the response and changes it
    // while sending.
    route(path, Handler([response = std::move(response)](const Request&) { return response; }));
}

void LoopbackServer::route(const QByteArray& path, Handler handler)
{
    std::lock_guard lock(state_->mutex);
    // Replaces an existing route; a request already being answered keeps the handler it copied.
    state_->routes.insert_or_assign(path, std::move(handler));
}

void LoopbackServer::remove_route(const QByteArray& path)
{
    std::lock_guard lock(state_->mutex);
    state_->routes.erase(path);
}

void LoopbackServer::set_fallback(Handler handler)
{
    std::lock_guard lock(state_->mutex);
    state_->fallback = std::move(handler);
}

LoopbackServer::Mode LoopbackServer::mode() const
{
    return state_->mode;
}
quint16 LoopbackServer::port() const
{
    return state_->port;
}
QString LoopbackServer::scheme() const
{
    return state_->mode == Http ? u"http"_s : u"https"_s;
}

QString LoopbackServer::base_url() const
{
    return scheme() + u"://127.0.0.1:"_s + QString::number(state_->port);
}

QString LoopbackServer::url(const QString& path) const
{
    // The path is appended as given, so it has to begin with "/" and be encoded already.
    return base_url() + path;
}

int LoopbackServer::hits(const QByteArray& path) const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(std::count_if(state_->seen.begin(), state_->seen.end(), [&](const Request& r) {
        // Matches the raw or the decoded path, like the route lookup. Paths are stored without
        // their query, so "/a?x=1" counts for "/a".
        return r.path == path || QByteArray::fromPercentEncoding(r.path) == path;
    }));
}

int LoopbackServer::total_hits() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->seen.size());
}

QList<Request> LoopbackServer::requests() const
{
    std::lock_guard lock(state_->mutex);
    // Returns a copy, which later requests do not change.
    return state_->seen;
}

void LoopbackServer::reset_counters()
{
    std::lock_guard lock(state_->mutex);
    state_->seen.clear();
}

} // namespace tillmesh::loopback
