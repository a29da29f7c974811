#pragma once

// A blocking HTTP(S) GET for any thread, on Qt Network.
//
// Each thread gets its own QNetworkAccessManager, made in that thread on first use. Waiting runs
// a local event loop (user input is held back meanwhile, so a fetch on the UI thread cannot
// re-enter the window). Only "http" and "https" addresses with a host are requested, redirect
// targets included; a redirect from https to http is refused; at most 50 redirects. Certificates
// are always verified. A wait that sees no sign of life from the server for the inactivity limit
// ends the transfer as a time-out; bytes the reader takes from Qt's buffer count as a sign of life
// (while the buffer is full the server cannot send).

#include "server/body_reader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

class QNetworkReply;

namespace tillmesh {

// Inactivity limits: how long one wait (for a connection, the response headers or the next
// bytes of the body) may last before the transfer fails. A slow server that keeps sending is
// never cut; one that sends nothing for this long is.
struct TimeLimits {
    std::chrono::milliseconds mod_list{30000};
    std::chrono::milliseconds archive{60000};
    std::chrono::milliseconds directory{10000};
};

TimeLimits time_limits();
// For tests (a stalled server then fails in a second, not in a minute).
void set_time_limits(const TimeLimits& limits);

// `text` as a URL that may be requested: scheme "http" or "https" (any case) and a host. Blanks
// and characters outside ASCII are percent-encoded as UTF-8; characters with a meaning in URLs
// are kept. Throws Error naming the address otherwise.
QUrl requestable_url(const QString& text);

// The address as shown in messages: without a password.
QString shown_url(const QUrl& url);

// Every wait for the server wakes at least this often, so that a stop flag is seen in time.
inline constexpr std::chrono::milliseconds STOP_CHECK_INTERVAL{250};

struct GetOptions {
    qint64 read_buffer = 0; // bounds the bytes Qt holds for us (0: unbounded)
    // When set, every wait checks it at least every STOP_CHECK_INTERVAL and throws StopRequested
    // once it is raised.
    const std::atomic<bool>* stop = nullptr;
    const std::atomic<bool>* also_stop = nullptr; // a second flag, watched the same way
    // Extra request headers (e.g. "Range"), sent on every redirect hop too.
    QList<std::pair<QByteArray, QByteArray>> headers;
};

class HttpGet final : public BodyReader {
public:
    // Sends the GET at once. `read_buffer` bounds the bytes Qt holds for us (0: unbounded).
    HttpGet(const QUrl& url, std::chrono::milliseconds inactivity_limit, qint64 read_buffer = 0);
    HttpGet(const QUrl& url, std::chrono::milliseconds inactivity_limit, const GetOptions& options);
    ~HttpGet() override;
    HttpGet(const HttpGet&) = delete;
    HttpGet& operator=(const HttpGet&) = delete;

    // Waits for the final response's headers (after redirects). Throws TransferError
    // "<address>: <reason>" when there is no response (connection, TLS, refused redirect, too
    // many redirects, time-out).
    void wait_for_headers();
    int status() const;
    QByteArray reason_phrase() const;
    // A response header of the final response as Qt hands it on.
    QByteArray raw_header(const QByteArray& name) const;
    bool has_raw_header(const QByteArray& name) const;
    // The Content-Length the server sent when Qt removed it while decoding a content coding.
    std::optional<qint64> original_content_length() const;
    bool content_decoded() const; // Qt removed a content coding (gzip, deflate, br, ...)
    QUrl final_url() const;

    // Up to `max` bytes of the body; blocks until at least one byte is there or the body ended.
    // Returns an empty array at the clean end. Throws TransferError when the transfer failed
    // (broken or cut connection, time-out).
    QByteArray read(qint64 max);
    BodyPiece read_piece(qint64 max, std::chrono::milliseconds wake) override;
    bool read_into(QByteArray& piece, qint64 max, std::chrono::milliseconds wake) override;
    // The rest of the body. Throws Error "<address>: <too_long>" as soon as it grows past
    // `max_size` bytes (announced or received), so that an endless body cannot fill the memory.
    QByteArray read_all(qint64 max_size = std::numeric_limits<qint64>::max(), const QString& too_long = {});

    // "<address>: <reason>" for a failure status ("Server antwortete mit Status 404 Not Found").
    QString status_failure() const;
    // The same as a TransferError that may pass for 408, 429, 500, 502, 503 and 504.
    StatusError status_error() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tillmesh
