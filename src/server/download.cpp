#include "server/download.h"

#include "core/atomic_file.h"
#include "core/stop_event.h"
#include "core/text_table.h"
#include "inventory/mod_hash.h"
#include "server/http_get.h"
#include "server/part_file.h"
#include "server/streaming_hash.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <filesystem>
#include <mutex>
#include <system_error>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// Guards retry_pause, which set_retry_pause may replace while another thread is downloading.
std::mutex pause_mutex;
RetryPause retry_pause;

bool pause_before_retry(std::chrono::milliseconds duration, const DownloadContext& context)
{
    RetryPause pause;
    {
        std::lock_guard lock(pause_mutex);
        pause = retry_pause;
    }
    const bool waited = pause ? pause(duration) : pause_unless_stopped(duration, context.abort);
    return waited && !context.stopped();
}

const QString FAILED = u"Download fehlgeschlagen: "_s;

} // namespace

QString download_progress_text(qint64 done, qint64 total, double elapsed, qint64 received)
{
    const double seconds = std::max(elapsed, 0.001);
    return download_progress_text_at_speed(done, total, static_cast<double>(received < 0 ? done : received) / seconds);
}

QString download_progress_text_at_speed(qint64 done, qint64 total, double bytes_per_second)
{
    const double done_mb = static_cast<double>(done) / 1024 / 1024;
    const double total_mb = static_cast<double>(total) / 1024 / 1024;
    const double percent = total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100 : 0.0;
    return one_decimal(done_mb) + u'/' + one_decimal(total_mb) + u" MB ("_s + one_decimal(percent) + u"%) \u2022 "_s
        + one_decimal(bytes_per_second / 1024 / 1024) + u" MB/s"_s;
}

// Upper-case digits are refused, since the later comparison is exact and the computed hash is
// lower case.
bool is_mod_hash(const QString& text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

bool pause_unless_stopped(std::chrono::milliseconds duration, const std::atomic<bool>* abort)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + duration;
    while (!stop_event.load() && !(abort && abort->load())) {
        const auto left = end - Clock::now();
        if (left <= Clock::duration::zero())
            return true;
        const auto step = std::min<Clock::duration>(left, std::chrono::milliseconds(50));
        QThread::usleep(static_cast<unsigned long>(
            std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::microseconds>(step).count())));
    }
    return false;
}

void set_retry_pause(RetryPause pause)
{
    std::lock_guard lock(pause_mutex);
    retry_pause = std::move(pause);
}

DownloadResult download_archive(const QString& address, const QString& path, LogSink& gui, ProgressBar& mod_bar,
                                TextLabel& download_status_label, const DownloadOptions& options,
                                const DownloadContext& context)
{
    // The mod name for the log lines; the hash ends with the base name, as giants_md5 does.
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(u".zip"_s))
        name.chop(4);
    const QString base_name = hash_base_name(path);
    const QString mods_dir = QFileInfo(path).absolutePath();
    const bool checked = is_mod_hash(options.expected_hash);
    QUrl url;
    try {
        url = requestable_url(address);
    } catch (const Error& e) {
        throw ModFailure(FAILED + e.text());
    }

    // The ".part" may have a shorter name than the archive; a name too long to store at all is
    // refused before anything is fetched.
    std::error_code name_check;
    (void)std::filesystem::status(std::filesystem::path(path.toStdU16String()), name_check);
    // The file systems of Windows store at most 255 UTF-16 units per name, and Windows reports a
    // longer name as invalid or missing, not as too long. Elsewhere such a name is too long anyway
    // (255 bytes at most, and a UTF-16 unit takes at least one byte).
    if (name_check != std::errc::filename_too_long && QFileInfo(path).fileName().size() > 255)
        name_check = std::make_error_code(std::errc::filename_too_long);
    if (name_check == std::errc::filename_too_long)
        throw ModFailure(FAILED
                         + u"Datei %1 kann nicht angelegt werden: %2"_s.arg(
                             QDir::toNativeSeparators(path), QString::fromLocal8Bit(name_check.message())));

    PartFile part(path);
    try {
        part.open();
    } catch (const Error& e) {
        throw ModFailure(FAILED + e.text()); // a name the file system refuses
    }
    StreamingHash hash;
    // A ".part" left by an earlier run is resumed; the hash covers the bytes kept.
    if (part.size() > 0) {
        try {
            part.read_back(PIECE_SIZE, [&hash](QByteArray piece) { hash.add(std::move(piece)); });
        } catch (const Error& e) {
            part.remove();
            throw Error(FAILED + e.text());
        }
    }

    TransferState state{part, hash, std::nullopt, 1, {}, &context};
    // The resume line only once the server has shown that it continues the file.
    const std::optional<Json>& language = context.language;
    state.on_resume_answer = [&gui, &name, &language](bool continued, qint64 offset) {
        if (continued)
            log(gui, u"%1: Download wird bei %2 MB fortgesetzt..."_s.arg(name, format_mb(offset)));
        else
            log(gui, translate(language ? &*language : nullptr, "download_restart", {name}));
    };
    const TransferView view{mod_bar, download_status_label};
    bool fetched_again = false;
    for (;;) {
        for (int attempt = 1;; ++attempt) {
            state.attempt = attempt;
            try {
                if (run_transfer_attempt(url, mods_dir, state, view, options.reader_filter) == TransferEnd::Stopped) {
                    part.keep();
                    return {};
                }
                break;
            } catch (const StopRequested&) {
                part.keep();
                return {};
            } catch (const StatusError& e) {
                if (!e.may_pass() || attempt >= MAX_ATTEMPTS) {
                    if (e.may_pass())
                        part.keep(); // for the next run
                    else
                        part.remove();
                    throw ModFailure(FAILED + e.text());
                }
            } catch (const ShortBodyError& e) {
                if (attempt >= MAX_ATTEMPTS) {
                    // A server that keeps cutting this body short: the others may be fine.
                    part.keep(); // for the next run
                    throw ModFailure(FAILED + e.text());
                }
            } catch (const TransferError& e) {
                if (!e.may_pass() || attempt >= MAX_ATTEMPTS) {
                    part.keep(); // for the next run
                    throw Error(FAILED + e.text());
                }
            } catch (const LengthError& e) {
                part.remove();
                throw ModFailure(FAILED + e.text());
            } catch (const DiskSpaceError& e) {
                // This archive does not fit; a smaller one may, and the volume keeps its reserve.
                part.remove();
                throw ModFailure(FAILED + e.text());
            } catch (const Error& e) {
                part.remove(); // a failed write
                throw Error(FAILED + e.text());
            }
            log(gui,
                u"%1: Download unterbrochen, neuer Versuch %2 von %3..."_s.arg(name, QString::number(attempt + 1),
                                                                               QString::number(MAX_ATTEMPTS)));
            if (!pause_before_retry(RETRY_WAITS[attempt - 1], context)) {
                part.keep();
                return {};
            }
        }

        const QString got = hash.finish(base_name);
        if (checked && got != options.expected_hash) {
            if (!fetched_again) {
                // Perhaps a body that ended early without any error, or a ".part" of an older
                // archive: once more from byte 0.
                fetched_again = true;
                part.truncate();
                state.known_total.reset();
                continue;
            }
            part.remove();
            throw ModFailure(FAILED + shown_url(url)
                             + u": Mod-Hash stimmt nicht mit der Mod-Liste überein (erwartet %1, erhalten %2)"_s.arg(
                                 options.expected_hash, got));
        }
        try {
            part.commit(path, &stop_event);
        } catch (const StopRequested&) {
            part.keep(); // complete and checked: the next run only puts it in place
            return {};
        } catch (const FileInUseError&) {
            // The game (or another program) holds the archive: the others may still be replaced.
            part.keep();
            throw ModFailure(name + u": wird von einem anderen Programm verwendet (läuft das Spiel?)"_s);
        } catch (const Error& e) {
            // The complete, checked ".part" stays when it cannot take the archive's place
            // (another program holding the archive): the error names it, and nothing fetched is
            // thrown away.
            part.keep();
            throw Error(FAILED + e.text());
        }
        return {true, got};
    }
}

// Uses the default options and drops the hash. False means stopped; failures still arrive as
// exceptions.
bool download(const QString& url, const QString& path, LogSink& gui, ProgressBar& mod_bar,
              TextLabel& download_status_label)
{
    return download_archive(url, path, gui, mod_bar, download_status_label).complete;
}

} // namespace tillmesh
