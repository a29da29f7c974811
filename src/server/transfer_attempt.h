#pragma once

// One GET of an archive into its ".part" file: asks for the rest when the file holds bytes
// already (Range), keeps them only for a 206 that continues exactly there, checks the free space
// (before the body when its length is known, and while it is written) and the announced length,
// and feeds every written piece to the streaming hash.

#include "core/seam.h"
#include "server/body_reader.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tillmesh {

class PartFile;
class StreamingHash;
struct DownloadContext;

// Puts a reader of the test's own between the network and the download (`attempt` counts from 1).
using ReaderFilter = std::function<std::unique_ptr<BodyReader>(BodyReader& inner, int attempt)>;

// Space that must stay free on the mods folder's volume beyond the archive, so that the hash cache
// and the settings file can still be written.
inline constexpr qint64 DISK_SPACE_RESERVE = 4 * 1024 * 1024;
// While a body is written the free space is asked again after at most DISK_SPACE_CHECK_STEP
// bytes, and before every piece once less than DISK_SPACE_NEAR lies above the reserve (so that
// even several downloads at once, or another program writing to the volume, cannot use up the
// reserve between two looks): a body without a length never fills the volume.
inline constexpr qint64 DISK_SPACE_CHECK_STEP = 64 * 1024 * 1024;
inline constexpr qint64 DISK_SPACE_NEAR = 16 * DISK_SPACE_CHECK_STEP;

// What the download carries from one attempt to the next.
struct TransferState {
    PartFile& part;                    // open; holds the bytes received so far (whole pieces)
    StreamingHash& hash;               // has seen exactly the bytes of `part`
    std::optional<qint64> known_total; // the archive's total as first announced in this download
    int attempt = 1;
    // Called once the server has answered a request for the rest of the file: `continued` is true
    // for a 206 that continues exactly at `offset`, false for an answer that starts over (a 200, a
    // 206 elsewhere, a 416). Not called for a failure status.
    std::function<void(bool continued, qint64 offset)> on_resume_answer;
    const DownloadContext* context = nullptr; // the run's shares; none: a download of its own
};

struct TransferView {
    ProgressBar& mod_bar;
    TextLabel& download_status_label;
};

enum class TransferEnd { Complete, Stopped };

// Runs one attempt. Returns Stopped when stop_event (or the context's abort flag) was seen (the
// piece in hand is not written). The free space must hold this body and what the context's other
// downloads still expect; reads draw from the context's speed limit.
// Throws TransferError for failures of the transfer or a failure status (may_pass tells whether
// another attempt can mend it), StopRequested when the stop came while waiting for the server, and
// Error for an invalid length, too little disk space or a failed write.
TransferEnd run_transfer_attempt(const QUrl& url, const QString& mods_dir, TransferState& state, TransferView view,
                                 const ReaderFilter& filter);

// Thrown for too little free space on the mods folder's volume: before the body, when the bytes
// still to come and the reserve do not fit, or while it is written, when the next piece would leave
// less than the reserve.
class DiskSpaceError : public Error {
public:
    using Error::Error;
};

// Thrown for a Content-Length that is not a whole number.
class LengthError : public Error {
public:
    using Error::Error;
};

} // namespace tillmesh
