#include "server/http_get.h"

#include "core/error.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QStringList>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>

#include <mutex>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

constexpr int MAX_REDIRECTS = 50;
constexpr qint64 PIECE_OF_ALL = 1 << 20; // read_all takes the body in steps of this size

std::mutex limits_mutex;
TimeLimits limits;

QPointer<QNetworkAccessManager> main_manager; // the manager of the application's thread

// One manager per thread, made in that thread. It goes with the application object on the main
// thread and when its thread finishes elsewhere; the storage only watches it.
QNetworkAccessManager& thread_manager()
{
    static QThreadStorage<QPointer<QNetworkAccessManager>> managers;
    if (managers.hasLocalData() && managers.localData())
        return *managers.localData();
    auto* manager = new QNetworkAccessManager;
    QThread* thread = QThread::currentThread();
    QCoreApplication* app = QCoreApplication::instance();
    if (app && thread == app->thread()) {
        manager->setParent(app);
        // Closing the kept connections while the application object still exists keeps Qt's
        // network thread from tearing down TLS sockets after it is gone (a warning at exit).
        main_manager = manager;
        qAddPostRoutine([] {
            if (main_manager)
                main_manager->clearConnectionCache();
        });
    } else {
        QObject::connect(
            thread, &QThread::finished, manager, [manager] { delete manager; }, Qt::DirectConnection);
    }
    managers.setLocalData(QPointer<QNetworkAccessManager>(manager));
    return *manager;
}

bool requestable(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

QString seconds(std::chrono::milliseconds ms)
{
    const double s = static_cast<double>(ms.count()) / 1000.0;
    return QString::number(s, 'g', 4);
}

// Failures of the connection that another attempt can mend.
bool network_error_may_pass(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

bool status_may_pass(int status)
{
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

QString network_reason(QNetworkReply::NetworkError error, const QString& qt_text)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return u"Verbindung abgelehnt ("_s + qt_text + u')';
    case QNetworkReply::HostNotFoundError:
        return u"Host nicht gefunden ("_s + qt_text + u')';
    case QNetworkReply::RemoteHostClosedError:
        return u"Verbindung vom Server vorzeitig geschlossen ("_s + qt_text + u')';
    case QNetworkReply::TooManyRedirectsError:
        return u"zu viele Weiterleitungen (mehr als %1)"_s.arg(MAX_REDIRECTS);
    default:
        return qt_text;
    }
}

} // namespace

TimeLimits time_limits()
{
    std::lock_guard lock(limits_mutex);
    return limits;
}

void set_time_limits(const TimeLimits& new_limits)
{
    std::lock_guard lock(limits_mutex);
    limits = new_limits;
}

QUrl requestable_url(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!requestable(url))
        throw Error(u"Adresse \"%1\" kann nicht abgerufen werden: nur http:// und https:// mit Host sind erlaubt"_s.arg(
            url.isValid() ? shown_url(url) : text));
    return url;
}

QString shown_url(const QUrl& url)
{
    return url.toDisplayString(QUrl::RemovePassword);
}

struct HttpGet::State {
    QUrl url;     // the address asked for
    QUrl current; // the address of the request under way (after redirects)
    std::chrono::milliseconds limit{};
    GetOptions options;
    int redirects = 0;
    QNetworkReply* reply = nullptr;
    QEventLoop loop;
    QTimer watchdog;
    QTimer wake; // ends a wait early so that the stop flag is seen
    bool timed_out = false;
    QStringList tls_errors;
    qint64 received = 0; // body bytes handed out so far

    // The connection closed before the body reached its announced length (no content coding):
    // a short body, not a broken connection.
    bool closed_short() const
    {
        if (timed_out || reply->error() != QNetworkReply::RemoteHostClosedError
            || !reply->hasRawHeader("Content-Length"))
            return false;
        const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!coding.isEmpty() && coding != "identity")
            return false;
        bool ok = false;
        const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        return ok && received < length;
    }

    void alive() { watchdog.start(); }

    void check_stop() const
    {
        if ((options.stop && options.stop->load()) || (options.also_stop && options.also_stop->load()))
            throw StopRequested{};
    }

    // Runs the event loop until something happens, at most `most` (and at most
    // STOP_CHECK_INTERVAL when a stop flag is watched).
    void wait(std::chrono::milliseconds most = std::chrono::milliseconds::max())
    {
        if (options.stop || options.also_stop)
            most = std::min(most, STOP_CHECK_INTERVAL);
        const bool bounded = most != std::chrono::milliseconds::max();
        if (bounded) {
            wake.setInterval(most);
            wake.start();
        }
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (bounded)
            wake.stop();
        // A reply that has finished meanwhile is complete: a stop raised now changes nothing.
        if (!reply || !reply->isFinished())
            check_stop();
    }

    QString failure(const QString& reason) const { return shown_url(url) + u": "_s + reason; }

    // The failure of the reply under way as an error.
    TransferError transfer_error() const
    {
        const bool may_pass = timed_out || (tls_errors.isEmpty() && network_error_may_pass(reply->error()));
        return TransferError(failure(reason()), may_pass);
    }

    // The reason for a failed reply, in plain words.
    QString reason() const
    {
        if (timed_out)
            return u"Zeitüberschreitung: %1 hat %2 s lang nicht geantwortet"_s.arg(current.host(), seconds(limit));
        if (!tls_errors.isEmpty())
            return u"TLS-Fehler bei %1: %2"_s.arg(current.host(), tls_errors.join(u"; "_s));
        return network_reason(reply->error(), reply->errorString());
    }

    // Ends the transfer under way. A reply whose error has come in but whose end has not (a 404:
    // Qt delivers the error and the end as two events from its network thread) is not aborted:
    // aborting sets a second error, which Qt refuses with "QNetworkReplyImplPrivate::error:
    // Internal problem, this method must only be called once." Deleting it ends its request.
    void abort_reply() const
    {
        if (!reply->isFinished() && reply->error() == QNetworkReply::NoError)
            reply->abort();
    }

    void drop_reply()
    {
        if (!reply)
            return;
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        abort_reply();
        // A nested event loop does not run deleteLater, so the reply goes now.
        delete reply;
        reply = nullptr;
    }

    // Sends the GET for `target`; redirects are followed here, not by Qt, so that every target is
    // checked before it is requested.
    void send(const QUrl& target)
    {
        drop_reply();
        current = target;
        tls_errors.clear();
        received = 0;
        QNetworkRequest request(target);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Our own watchdog covers every wait; Qt's transfer timeout stays off.
        request.setTransferTimeout(0);
        for (const auto& [name, value] : options.headers)
            request.setRawHeader(name, value);
        reply = thread_manager().get(request);
        if (options.read_buffer > 0)
            reply->setReadBufferSize(options.read_buffer);

        auto on_data = [this] {
            alive();
            loop.quit();
        };
        QObject::connect(reply, &QNetworkReply::readyRead, reply, on_data);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, on_data);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this] {
            watchdog.stop();
            loop.quit();
        });
        QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [this] { alive(); });
        QObject::connect(reply, &QNetworkReply::requestSent, reply, [this] { alive(); });
        QObject::connect(reply, &QNetworkReply::encrypted, reply, [this] { alive(); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [this] { alive(); });
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [this](const QList<QSslError>& errors) {
            // Recorded for the message only: the errors are never ignored, so the handshake fails.
            for (const QSslError& e : errors)
                tls_errors.append(e.errorString());
        });
        alive();
    }

    int status() const { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    // The target of a redirect response, or an empty URL when this response is no redirect.
    QUrl redirect_target() const
    {
        const int code = status();
        if (code != 301 && code != 302 && code != 303 && code != 307 && code != 308)
            return {};
        if (!reply->hasRawHeader("Location"))
            return {};
        const QUrl location(QString::fromUtf8(reply->rawHeader("Location")), QUrl::TolerantMode);
        return current.resolved(location);
    }
};

HttpGet::HttpGet(const QUrl& url, std::chrono::milliseconds inactivity_limit, qint64 read_buffer)
    : HttpGet(url, inactivity_limit, GetOptions{read_buffer, nullptr, nullptr, {}})
{}

HttpGet::HttpGet(const QUrl& url, std::chrono::milliseconds inactivity_limit, const GetOptions& options)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.url = url;
    s.limit = inactivity_limit;
    s.options = options;
    if (!requestable(url))
        throw TransferError(s.failure(u"nur http:// und https:// mit Host sind erlaubt"_s), false);
    s.wake.setSingleShot(true);
    QObject::connect(&s.wake, &QTimer::timeout, &s.wake, [&s] { s.loop.quit(); });
    s.watchdog.setSingleShot(true);
    s.watchdog.setInterval(inactivity_limit);
    QObject::connect(&s.watchdog, &QTimer::timeout, &s.watchdog, [&s] {
        s.timed_out = true;
        if (s.reply)
            s.abort_reply();
    });
    s.send(url);
}

HttpGet::~HttpGet()
{
    state_->watchdog.stop();
    state_->drop_reply();
}

void HttpGet::wait_for_headers()
{
    State& s = *state_;
    for (;;) {
        // The headers are there once the status is known.
        while (!s.reply->isFinished() && !s.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            s.wait();
        // Headers that arrived count even when the connection broke right after them: the
        // failure then shows when the body is read (a download checks the headers first).
        const bool answered = s.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !s.timed_out;
        if (!answered)
            throw s.transfer_error();
        const QUrl target = s.redirect_target();
        if (target.isEmpty()) {
            s.check_stop(); // a stop raised while the request was made holds
            return;
        }
        // Redirects as Qt's default policy takes them, with every target checked first.
        if (!requestable(target))
            throw TransferError(
                s.failure(u"Weiterleitung nach \"%1\" abgelehnt: nur http:// und https:// mit Host sind erlaubt"_s.arg(
                    shown_url(target))),
                false);
        if (s.current.scheme() == u"https"_s && target.scheme() == u"http"_s)
            throw TransferError(s.failure(u"Weiterleitung von https nach http (%1) abgelehnt"_s.arg(shown_url(target))),
                                false);
        if (++s.redirects > MAX_REDIRECTS)
            throw TransferError(s.failure(u"zu viele Weiterleitungen (mehr als %1)"_s.arg(MAX_REDIRECTS)), false);
        s.send(target);
    }
}

int HttpGet::status() const
{
    return state_->status();
}

QByteArray HttpGet::reason_phrase() const
{
    return state_->reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
}

QByteArray HttpGet::raw_header(const QByteArray& name) const
{
    return state_->reply->rawHeader(name);
}

bool HttpGet::has_raw_header(const QByteArray& name) const
{
    return state_->reply->hasRawHeader(name);
}

std::optional<qint64> HttpGet::original_content_length() const
{
    const QVariant v = state_->reply->attribute(QNetworkRequest::OriginalContentLengthAttribute);
    if (!v.isValid())
        return std::nullopt;
    return v.toLongLong();
}

bool HttpGet::content_decoded() const
{
    // Qt decodes every coding it announces in Accept-Encoding and then drops Content-Length;
    // "identity" is no coding.
    const QByteArray coding = raw_header("Content-Encoding").trimmed().toLower();
    return !coding.isEmpty() && coding != "identity";
}

QUrl HttpGet::final_url() const
{
    return state_->reply->url();
}

QByteArray HttpGet::read(qint64 max)
{
    for (;;) {
        BodyPiece piece = read_piece(max, std::chrono::milliseconds::max());
        if (piece.ended || !piece.bytes.isEmpty())
            return std::move(piece.bytes);
    }
}

BodyPiece HttpGet::read_piece(qint64 max, std::chrono::milliseconds wake)
{
    BodyPiece piece;
    piece.ended = read_into(piece.bytes, max, wake);
    return piece;
}

bool HttpGet::read_into(QByteArray& piece, qint64 max, std::chrono::milliseconds wake)
{
    State& s = *state_;
    for (int round = 0;; ++round) {
        if (const qint64 available = s.reply->bytesAvailable(); available > 0) {
            // Straight from Qt's buffer into the piece: no copy in between.
            const qsizetype before = piece.size();
            const qint64 wanted = std::min(max, available);
            piece.resize(before + static_cast<qsizetype>(wanted));
            const qint64 got = s.reply->read(piece.data() + before, wanted);
            piece.resize(before + static_cast<qsizetype>(std::max<qint64>(got, 0)));
            if (got < 0)
                throw s.transfer_error();
            s.received += got;
            // While Qt's buffer is full the server cannot send: the inactivity clock counts from the
            // last byte the reader took (a reader held back by a speed limit is no silent server).
            if (!s.reply->isFinished())
                s.alive();
            return false;
        }
        if (s.reply->isFinished()) {
            if (s.closed_short())
                throw ShortBodyError(s.failure(s.reason()));
            if (s.reply->error() != QNetworkReply::NoError || s.timed_out)
                throw s.transfer_error();
            return true;
        }
        if (round > 0)
            return false; // the wait passed without data
        s.wait(wake);
    }
}

QByteArray HttpGet::read_all(qint64 max_size, const QString& too_long)
{
    const auto refuse = [&] { return Error(state_->failure(too_long)); };
    if (has_raw_header("Content-Length") && raw_header("Content-Length").trimmed().toLongLong() > max_size)
        throw refuse();
    QByteArray all;
    for (;;) {
        const QByteArray part = read(std::min<qint64>(PIECE_OF_ALL, max_size - all.size() + 1));
        if (part.isEmpty())
            return all;
        all += part;
        if (all.size() > max_size)
            throw refuse();
    }
}

QString HttpGet::status_failure() const
{
    QString text = u"Server antwortete mit Status %1"_s.arg(status());
    const QByteArray phrase = reason_phrase();
    if (!phrase.isEmpty())
        text += u' ' + QString::fromLatin1(phrase);
    return state_->failure(text);
}

StatusError HttpGet::status_error() const
{
    return StatusError(status_failure(), status_may_pass(status()));
}

} // namespace tillmesh
