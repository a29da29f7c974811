#include "server/transfer_attempt.h"

#include "core/free_space.h"
#include "core/stop_event.h"
#include "server/download.h"
#include "server/download_context.h"
#include "server/http_get.h"
#include "server/part_file.h"
#include "server/rate_limit.h"
#include "server/streaming_hash.h"

#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <chrono>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// Qt may hold this much of the body for us; reading keeps up with it, so memory stays at a few
// pieces whatever the archive's size.
constexpr qint64 READ_BUFFER = 4 * PIECE_SIZE;
// While a piece takes longer than this to gather, the label shows the bytes received so far.
constexpr std::chrono::milliseconds LABEL_INTERVAL{500};

std::optional<qint64> whole_number(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// The Content-Length as a whole decimal number; blanks around it are allowed.
std::optional<qint64> parse_length(const QByteArray& text)
{
    return whole_number(text.trimmed());
}

// The length of this body as announced, or nothing when the server announced none. When Qt
// removed a content coding it also dropped the header; the length as sent is kept as an attribute.
std::optional<qint64> announced_length(const HttpGet& get)
{
    if (get.has_raw_header("Content-Length")) {
        const QByteArray text = get.raw_header("Content-Length");
        const std::optional<qint64> length = parse_length(text);
        if (!length)
            throw LengthError(shown_url(get.final_url())
                              + u": ungültige Content-Length \"%1\""_s.arg(QString::fromLatin1(text)));
        return length;
    }
    if (get.content_decoded()) {
        const std::optional<qint64> original = get.original_content_length();
        if (original && *original < 0)
            throw LengthError(shown_url(get.final_url()) + u": ungültige Content-Length \"%1\""_s.arg(*original));
        return original;
    }
    return std::nullopt;
}

struct ContentRange {
    qint64 first = 0;
    std::optional<qint64> total; // nothing for "*"
};

// "bytes <first>-<last>/<total or *>"
std::optional<ContentRange> parse_content_range(const QByteArray& header)
{
    const QByteArray text = header.trimmed();
    if (!text.startsWith("bytes "))
        return std::nullopt;
    const QByteArray bounds = text.mid(6).trimmed();
    const qsizetype dash = bounds.indexOf('-');
    const qsizetype slash = bounds.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return std::nullopt;
    const std::optional<qint64> first = whole_number(QByteArrayView(bounds).first(dash));
    const std::optional<qint64> last = whole_number(QByteArrayView(bounds).sliced(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first)
        return std::nullopt;
    const QByteArrayView total_text = QByteArrayView(bounds).sliced(slash + 1);
    ContentRange range{*first, std::nullopt};
    if (total_text != "*") {
        range.total = whole_number(total_text);
        if (!range.total || *range.total <= *last)
            return std::nullopt;
    }
    return range;
}

// Watches the free space of the mods folder's volume while a body is written. The system is
// asked before the first piece, then after DISK_SPACE_CHECK_STEP bytes while far more than that
// lies above the reserve, and before every piece when less than DISK_SPACE_NEAR does (a statvfs
// costs about a microsecond; a piece of 1 MiB takes a millisecond even on a fast network).
class SpaceWatch {
public:
    SpaceWatch(QString mods_dir, QString address) : mods_dir_(std::move(mods_dir)), address_(std::move(address)) {}

    // Before the body: the bytes still to come and the reserve must fit.
    void check_whole(qint64 still_to_come)
    {
        const std::optional<qint64> free = free_disk_space(mods_dir_);
        if (free && *free < still_to_come + DISK_SPACE_RESERVE)
            fail(still_to_come, *free);
    }

    // Before a piece of `size` bytes is written (`still_to_come`: the bytes the body is known to
    // hold yet, or nothing when its length is unknown; `others`: what the run's other downloads
    // still expect, which must stay free too).
    void check_piece(qint64 size, std::optional<qint64> still_to_come, qint64 others = 0)
    {
        if (size <= unchecked_) {
            unchecked_ -= size;
            return;
        }
        const std::optional<qint64> free = free_disk_space(mods_dir_);
        if (!free) {
            unchecked_ = DISK_SPACE_CHECK_STEP - size; // unknown: the checked writes still catch a full volume
            return;
        }
        const qint64 above_reserve = *free - DISK_SPACE_RESERVE - others;
        if (above_reserve < size)
            fail(still_to_come.value_or(size) + others, *free);
        unchecked_ = above_reserve >= DISK_SPACE_NEAR ? DISK_SPACE_CHECK_STEP - size : 0;
    }

private:
    [[noreturn]] void fail(qint64 still_to_come, qint64 free) const
    {
        throw DiskSpaceError(u"%1: Nicht genug Speicherplatz in %2: %3 MB nötig, %4 MB frei"_s.arg(
            address_, QDir::toNativeSeparators(mods_dir_), format_mb(still_to_come + DISK_SPACE_RESERVE),
            format_mb(free)));
    }

    QString mods_dir_;
    QString address_;
    qint64 unchecked_ = 0; // bytes that may still be written before the system is asked again
};

using Clock = std::chrono::steady_clock;

// Keeps the run's count of the bytes this attempt still expects, and drops it when the attempt ends.
class InFlightClaim {
public:
    InFlightClaim(InFlightBytes* in_flight, const void* owner) : in_flight_(in_flight), owner_(owner) {}
    ~InFlightClaim() { set(0); }
    InFlightClaim(const InFlightClaim&) = delete;
    InFlightClaim& operator=(const InFlightClaim&) = delete;
    void set(qint64 bytes)
    {
        if (in_flight_)
            in_flight_->set(owner_, bytes);
    }
    qint64 others() const { return in_flight_ ? in_flight_->others(owner_) : 0; }

private:
    InFlightBytes* in_flight_;
    const void* owner_;
};

} // namespace

TransferEnd run_transfer_attempt(const QUrl& url, const QString& mods_dir, TransferState& state, TransferView view,
                                 const ReaderFilter& filter)
{
    static const DownloadContext alone;
    const DownloadContext& context = state.context ? *state.context : alone;
    const auto stopped = [&context] { return context.stopped(); };
    InFlightClaim claim(context.in_flight, &state);
    const auto report = [&context](qint64 done, qint64 total, qint64 received, bool written) {
        if (context.progress)
            context.progress->moved(done, total, received, written);
    };
    bool ask_for_rest = state.part.size() > 0;
    for (;;) {
        if (stopped())
            throw StopRequested{};
        const qint64 offset = ask_for_rest ? state.part.size() : 0;
        GetOptions options;
        options.read_buffer = READ_BUFFER;
        options.stop = &stop_event;
        options.also_stop = context.abort;
        if (offset > 0)
            options.headers.append({"Range", "bytes=" + QByteArray::number(offset) + '-'});
        HttpGet get(url, time_limits().archive, options);
        get.wait_for_headers();
        const int status = get.status();

        bool append = false;
        if (offset > 0) {
            const std::optional<ContentRange> range = status == 206 && !get.content_decoded()
                ? parse_content_range(get.raw_header("Content-Range"))
                : std::nullopt;
            append = range && range->first == offset
                && (!state.known_total || !range->total || *range->total == *state.known_total);
            const bool failure = status >= 400 && status <= 599 && status != 416;
            if (state.on_resume_answer && !failure)
                state.on_resume_answer(append, offset);
            if (!append && (status == 206 || status == 416)) {
                // An answer that does not continue the file: start over with the whole body.
                state.part.truncate();
                state.hash.reset();
                ask_for_rest = false;
                continue;
            }
        }
        if (status >= 400 && status <= 599)
            throw get.status_error();
        if (!append && state.part.size() > 0) {
            state.part.truncate();
            state.hash.reset();
        }

        const std::optional<qint64> length = announced_length(get);
        const qint64 start = append ? offset : 0;
        std::optional<qint64> total;
        if (append) {
            const std::optional<ContentRange> range = parse_content_range(get.raw_header("Content-Range"));
            total =
                range->total ? range->total : (length ? std::optional<qint64>(offset + *length) : state.known_total);
        } else {
            total = length;
        }
        if (total && !state.known_total)
            state.known_total = total;
        SpaceWatch space(mods_dir, shown_url(get.final_url()));
        if (length && *length > 0) {
            space.check_whole(*length + claim.others());
            claim.set(*length);
        }
        // Without a content coding the body must reach the announced length; a connection
        // closed before it is a transfer failure whatever the network layer said.
        const bool exact_length = length && !get.content_decoded();
        const qint64 shown_total = total.value_or(0);

        std::unique_ptr<BodyReader> filtered = filter ? filter(get, state.attempt) : nullptr;
        BodyReader& reader = filtered ? *filtered : static_cast<BodyReader&>(get);

        qint64 done = start;
        view.mod_bar.set(shown_total > 0 ? static_cast<double>(done) / static_cast<double>(shown_total) : 0.0);
        report(done, shown_total, 0, true);
        const qint64 most_per_read = context.limit ? context.limit->read_size() : PIECE_SIZE;
        const auto began = Clock::now();
        const auto elapsed = [&began] { return std::chrono::duration<double>(Clock::now() - began).count(); };
        auto last_label = began;
        bool ended = false;
        while (!ended) {
            // Gather one piece of exactly PIECE_SIZE bytes (shorter only at the end).
            QByteArray piece;
            piece.reserve(PIECE_SIZE);
            while (piece.size() < PIECE_SIZE) {
                if (exact_length && done - start + piece.size() == *length) {
                    ended = true; // all announced bytes are here
                    break;
                }
                const qsizetype before = piece.size();
                const bool body_ended =
                    reader.read_into(piece, std::min(PIECE_SIZE - piece.size(), most_per_read), STOP_CHECK_INTERVAL);
                if (context.limit && piece.size() > before && !context.limit->take(piece.size() - before, stopped))
                    return TransferEnd::Stopped;
                if (body_ended) {
                    ended = true;
                    break;
                }
                // Checked after every read, at least every STOP_CHECK_INTERVAL: a server that
                // trickles or stalls cannot hold a stop back. A body that has ended is complete.
                if (stopped())
                    return TransferEnd::Stopped; // the piece in hand is not written
                if (!piece.isEmpty() && Clock::now() - last_label >= LABEL_INTERVAL) {
                    last_label = Clock::now();
                    const qint64 so_far = done + piece.size();
                    view.download_status_label.set_text(
                        download_progress_text(so_far, shown_total, elapsed(), so_far - start));
                    report(so_far, shown_total, so_far - start, false);
                }
            }
            if (piece.isEmpty())
                break;
            if (stopped())
                return TransferEnd::Stopped;
            space.check_piece(piece.size(),
                              exact_length ? std::optional<qint64>(*length - (done - start)) : std::nullopt,
                              claim.others());
            state.part.append(piece);
            done += piece.size();
            if (length)
                claim.set(*length - (done - start));
            state.hash.add(std::move(piece));
            last_label = Clock::now();
            view.download_status_label.set_text(download_progress_text(done, shown_total, elapsed(), done - start));
            if (shown_total > 0)
                view.mod_bar.set(static_cast<double>(done) / static_cast<double>(shown_total));
            report(done, shown_total, done - start, true);
        }
        if (exact_length && done - start != *length)
            throw ShortBodyError(u"%1: Verbindung endete nach %2 von %3 Bytes"_s.arg(
                shown_url(get.final_url()), QString::number(done - start), QString::number(*length)));
        return TransferEnd::Complete;
    }
}

} // namespace tillmesh
