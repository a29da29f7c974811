#include "server/download.h"

#include "core/atomic_file.h"
#include "core/error.h"
#include "core/stop_event.h"
#include "server/http_get.h"

#include <QFile>

#include <array>
#include <charconv>
#include <chrono>
#include <optional>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// Qt may hold this much of the body for us; reading keeps up with it, so memory stays at a few
// pieces whatever the archive's size.
constexpr qint64 READ_BUFFER = 4 * PIECE_SIZE;

// One decimal place, rounded exactly like printf("%.1f") (std::to_chars is exact; QString::number
// is not: it shows 0.25 as "0.3").
QString one_decimal(double value)
{
    std::array<char, 64> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
    if (error != std::errc())
        return u"?"_s;
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}

// The Content-Length as a whole decimal number; blanks around it are allowed.
std::optional<qint64> parse_length(const QByteArray& text)
{
    const QByteArray digits = text.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 0)
        return std::nullopt;
    return value;
}

// The total announced by the server, 0 when it sent none. When Qt removed a content coding it
// also dropped the header; the length as sent is then kept as an attribute.
qint64 announced_total(const HttpGet& get)
{
    if (get.has_raw_header("Content-Length")) {
        const QByteArray text = get.raw_header("Content-Length");
        const std::optional<qint64> total = parse_length(text);
        if (!total)
            throw Error(u"ungültige Content-Length \"%1\""_s.arg(QString::fromLatin1(text)));
        return *total;
    }
    if (get.content_decoded()) {
        const qint64 original = get.original_content_length().value_or(0);
        if (original < 0)
            throw Error(u"ungültige Content-Length \"%1\""_s.arg(original));
        return original;
    }
    return 0;
}

// The temporary file beside the archive; no listing counts it as an archive.
QString part_path(const QString& path)
{
    return path + u".part"_s;
}

class PartFile {
public:
    explicit PartFile(const QString& path) : file_(part_path(path)) {}
    ~PartFile()
    {
        if (!kept_) {
            file_.close();
            file_.remove();
        }
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    void open()
    {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Error(u"Datei %1 konnte nicht geöffnet werden: %2"_s.arg(file_.fileName(), file_.errorString()));
    }
    void write(const QByteArray& piece)
    {
        if (file_.write(piece) != piece.size())
            throw Error(u"Datei %1 konnte nicht geschrieben werden: %2"_s.arg(file_.fileName(), file_.errorString()));
    }
    // Closes the file and puts it in the archive's place.
    void commit(const QString& path)
    {
        if (!file_.flush())
            throw Error(u"Datei %1 konnte nicht geschrieben werden: %2"_s.arg(file_.fileName(), file_.errorString()));
        file_.close();
        if (file_.error() != QFileDevice::NoError)
            throw Error(u"Datei %1 konnte nicht geschrieben werden: %2"_s.arg(file_.fileName(), file_.errorString()));
        // A complete download is kept when the archive cannot be replaced (another program
        // holding it past replace_file's wait): the error names the ".part", and no listing
        // counts it as an archive.
        kept_ = true;
        replace_file(file_.fileName(), path);
    }

private:
    QFile file_;
    bool kept_ = false;
};

} // namespace

QString download_progress_text(qint64 done, qint64 total, double elapsed)
{
    const double seconds = std::max(elapsed, 0.001);
    const double done_mb = static_cast<double>(done) / 1024 / 1024;
    const double total_mb = static_cast<double>(total) / 1024 / 1024;
    const double percent = total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100 : 0.0;
    const double speed_mb = static_cast<double>(done) / seconds / 1024 / 1024;
    return one_decimal(done_mb) + u'/' + one_decimal(total_mb) + u" MB ("_s + one_decimal(percent)
        + u"%) \u2022 "_s + one_decimal(speed_mb) + u" MB/s"_s;
}

bool download(const QString& url, const QString& path, LogSink& /*gui*/, ProgressBar& mod_bar,
              TextLabel& download_status_label)
{
    const QString prefix = u"Download fehlgeschlagen: "_s;
    try {
        HttpGet get(requestable_url(url), time_limits().archive, READ_BUFFER);
        get.wait_for_headers();
        if (get.status() >= 400 && get.status() <= 599)
            throw Error(get.status_failure());
        const qint64 total = [&] {
            try {
                return announced_total(get);
            } catch (const Error& e) {
                throw Error(shown_url(get.final_url()) + u": "_s + e.text());
            }
        }();
        // Without a content coding the body must reach the announced length; Qt reports a
        // connection closed before it as an error, and this check makes sure of it.
        const bool exact_length = total > 0 && !get.content_decoded();

        qint64 done = 0;
        mod_bar.set(0.0);
        const auto start = std::chrono::steady_clock::now();
        PartFile file(path);
        file.open();

        QByteArray piece;
        piece.reserve(PIECE_SIZE);
        bool body_ended = false;
        while (!body_ended) {
            // Gather one piece of exactly PIECE_SIZE bytes (shorter only at the end).
            while (piece.size() < PIECE_SIZE) {
                const QByteArray bytes = get.read(PIECE_SIZE - piece.size());
                if (bytes.isEmpty()) {
                    body_ended = true;
                    break;
                }
                piece += bytes;
            }
            if (piece.isEmpty())
                break;
            if (stop_event.load())
                return false; // the piece in hand is not written; PartFile removes the rest
            file.write(piece);
            done += piece.size();
            piece.truncate(0); // keeps the buffer for the next piece
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            download_status_label.set_text(download_progress_text(done, total, elapsed.count()));
            if (total > 0)
                mod_bar.set(static_cast<double>(done) / static_cast<double>(total));
        }
        if (exact_length && done != total)
            throw Error(u"%1: Verbindung endete nach %2 von %3 Bytes"_s.arg(
                shown_url(get.final_url()), QString::number(done), QString::number(total)));
        file.commit(path);
        return true;
    } catch (const Error& e) {
        throw Error(prefix + e.text());
    }
}

} // namespace tillmesh
