#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

class QFileDevice;

namespace tillmesh {

// The system's own text for the error code of the last failed call on this thread (errno on
// POSIX, GetLastError on Windows), e.g. "No space left on device". Read it right after the call
// that failed, before anything else can change the code.
QString last_system_error_text();

// `path` in the form in which two ways of writing one file or folder compare equal: case-folded
// on Windows, whose file names ignore letter case; unchanged on POSIX.
QString path_identity(const QString& path);

// The system's own text for an errno value (POSIX) or a Win32 error code (Windows).
QString system_error_text(int code);

// Hands everything written to the open file `file` to stable storage (fdatasync on POSIX,
// FlushFileBuffers on Windows), after flushing Qt's own buffer. Returns an empty text on success,
// else the system's reason. Call it before a file is put in place of another one, so a power loss
// can never leave a name that points to bytes that never reached the disk.
// `path` names the file in the durable step it reports when the device does not know its own name
// (a QFile opened on a descriptor).
QString sync_to_disk(QFileDevice& file, const QString& path = {});

// How a replace went.
struct ReplaceResult {
    bool done = false;
    bool held = false;    // refused because another program holds a file, after the retries
    bool stopped = false; // `stop` was raised while the replace waited for such a program
    QString reason;       // the system's reason when not done
};

// Puts the file `from` in the place of `to` in one step: an existing `to` is replaced and never
// missing in between; both must be on one volume (nothing is copied). POSIX: rename. Windows:
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH on extended-length paths,
// retried (replace_with_retries) while another program (a virus scanner, a sync client, the game)
// holds either file; a read-only file or a folder fails at once. `from` and `to` are as they were
// when it is not done.
ReplaceResult move_file_replacing(const QString& from, const QString& to, const std::atomic<bool>* stop = nullptr);

// One try of a replace, as the platform file classifies it.
enum class ReplaceTry { Done, Held, Failed };
struct ReplaceTryResult {
    ReplaceTry outcome = ReplaceTry::Failed;
    QString reason;
};

// Pauses between the tries of a held replace: 50 ms, doubling up to 1 s each, until about 10 s
// have passed in all. Each pause is split into steps of at most 50 ms with `stop` looked at before
// every step.
inline constexpr std::chrono::milliseconds REPLACE_FIRST_PAUSE{50};
inline constexpr std::chrono::milliseconds REPLACE_LONGEST_PAUSE{1000};
inline constexpr std::chrono::milliseconds REPLACE_TOTAL_PAUSE{10000};
inline constexpr std::chrono::milliseconds REPLACE_PAUSE_STEP{50};

// Runs `attempt` until it is done or fails, trying again after a pause while it reports Held (the
// platform file's rule). `sleep` waits one step (a test records the steps instead).
using ReplaceSleep = std::function<void(std::chrono::milliseconds step)>;
ReplaceResult replace_with_retries(const std::function<ReplaceTryResult()>& attempt, const std::atomic<bool>* stop,
                                   const ReplaceSleep& sleep);

} // namespace tillmesh
