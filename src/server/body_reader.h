#pragma once

// What a download reads a response body through. HttpGet is the real one; a test can put its own
// reader in between (a body that ends early without any error from the network layer must still
// reach the download's own length check).

#include "core/error.h"
#include "core/stop_event.h" // StopRequested: a transfer saw its stop flag raised while it waited

#include <QByteArray>

#include <chrono>

namespace tillmesh {

// Bytes of a body as they came. `ended` is true at the clean end of the body (bytes is empty then).
// Empty bytes with `ended` false: the wait passed without data.
struct BodyPiece {
    QByteArray bytes;
    bool ended = false;
};

// A failure of the transfer itself. `may_pass` is true for what another attempt can mend: a
// connection closed or reset before the end, a body shorter than announced, an inactivity
// time-out, a status 408, 429, 500, 502, 503 or 504.
class TransferError : public Error {
public:
    TransferError(const QString& message, bool may_pass) : Error(message), may_pass_(may_pass) {}
    bool may_pass() const { return may_pass_; }

private:
    bool may_pass_;
};

// A body that ended before its announced length. It may pass; one that keeps ending early fails
// its archive only.
class ShortBodyError : public TransferError {
public:
    explicit ShortBodyError(const QString& message) : TransferError(message, true) {}
};

// A failure status of the final response (4xx or 5xx).
class StatusError : public TransferError {
public:
    using TransferError::TransferError;
};

class BodyReader {
public:
    virtual ~BodyReader() = default;
    // Up to `max` bytes of the body, waiting at most `wake` for some to arrive. Throws
    // TransferError when the transfer failed and StopRequested when its stop flag was raised.
    virtual BodyPiece read_piece(qint64 max, std::chrono::milliseconds wake) = 0;
    // The same, appending the bytes to `piece` (a reader may do that without a copy in between).
    // Returns true at the clean end of the body.
    virtual bool read_into(QByteArray& piece, qint64 max, std::chrono::milliseconds wake)
    {
        BodyPiece got = read_piece(max, wake);
        piece += got.bytes;
        return got.ended;
    }
};

} // namespace tillmesh
