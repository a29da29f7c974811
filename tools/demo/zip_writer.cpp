/*
 * Writes a zip archive from front to back without seeking in the output. CRC and sizes of an entry
 * are known before its local header goes out, so nothing has to be patched afterwards. Each added
 * entry is also remembered with its offset, and finish turns that list into the central directory
 * and the end record; it has to be called once, after the last entry. All output goes through
 * write, whose byte count supplies the offsets and enforces the size limit. fill_noise produces
 * repeatable content for large entries.
 */
#include "zip_writer.h"

#include "core/error.h"

#include <QtEndian>

#include <zlib.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace tillmesh::demo {

namespace {

constexpr std::uint16_t STORED = 0;
constexpr std::uint16_t DEFLATED = 8;
// Flag bit 11 of the zip format: entry names are UTF-8.
constexpr std::uint16_t UTF8_NAMES = 0x0800;
constexpr std::uint16_t VERSION_NEEDED = 20; // 2.0: deflate
// 12 November 2024, 12:00, in the MS-DOS form that zip entries carry.
constexpr std::uint16_t DOS_TIME = 12 << 11;
// Years since 1980 start at bit 9, the month at bit 5, the day at bit 0: 44, 11 and 12 give 22892.
// A fixed time stamp keeps archives with equal content identical byte for byte.
constexpr std::uint16_t DOS_DATE = ((2024 - 1980) << 9) | (11 << 5) | 12;
// Limits the memory needed for a large entry. As a multiple of 8 it also lets fill_noise start
// each piece on a word boundary.
constexpr qint64 PIECE = 1024 * 1024;
// The highest 32-bit value is reserved in the format as the sign for zip64, so the largest size
// usable here is one less, 4294967294.
constexpr qint64 MAX_SIZE = std::numeric_limits<std::uint32_t>::max() - 1;

// Writes the low byte first whatever the machine's byte order: 0x0800 becomes 00 08.
void put16(QByteArray& out, std::uint16_t value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, std::uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// Takes the CRC so far, 0 at the start, and returns it extended by `data`, so an entry can be
// summed piece by piece.
std::uint32_t crc_update(std::uint32_t crc, const QByteArray& data)
{
    return static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

// Raw deflate data, as zip entries hold it (no zlib frame).
QByteArray deflate_raw(const QByteArray& data)
{
    z_stream stream{};
    // The negative window size is what makes zlib leave out its own header and checksum.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error(u"Komprimieren nicht möglich."_s);
    // deflateBound gives an upper limit for the output, so one call with Z_FINISH can do all the
    // work and any result but Z_STREAM_END is an error.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // Read before deflateEnd releases the stream, which in turn comes before the check so that the
    // error path frees it too.
    const uLong produced = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw Error(u"Komprimieren nicht möglich."_s);
    out.truncate(static_cast<qsizetype>(produced));
    return out;
}

} // namespace

namespace {

// Computes the word straight from its index instead of stepping through the earlier ones. The
// unsigned arithmetic wraps around by design.
std::uint64_t noise_word(std::uint64_t seed, qint64 index)
{
    std::uint64_t z = seed + static_cast<std::uint64_t>(index + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

void fill_noise(std::uint64_t seed, qint64 offset, QByteArray& piece)
{
    // Word-wise: the word at index i is SplitMix64 of seed and i, little-endian; any range can be
    // made on its own, so both passes over an entry give the same bytes.
    char* out = piece.data();
    const qsizetype size = piece.size();
    qsizetype at = 0;
    qint64 word = offset / 8;
    char bytes[8];
    // A start inside a word uses just the rest of it: offset 10 takes bytes 2 to 7 of word 1 and
    // goes on with word 2. The check against size covers a piece that ends within that same word.
    if (offset % 8 != 0) {
        qToLittleEndian(noise_word(seed, word++), bytes);
        for (qint64 b = offset % 8; b < 8 && at < size; ++b)
            out[at++] = bytes[b];
    }
    for (; at + 8 <= size; at += 8)
        qToLittleEndian(noise_word(seed, word++), out + at);
    // At most seven bytes are left here, taken from the front of the next word.
    if (at < size) {
        qToLittleEndian(noise_word(seed, word), bytes);
        for (qsizetype b = 0; at < size; ++b)
            out[at++] = bytes[b];
    }
}

// Keeps a reference, so the device has to outlive the writer and be open for writing.
ZipWriter::ZipWriter(QIODevice& out) : out_(out) {}

void ZipWriter::write(const QByteArray& data)
{
    // A short write counts as a failure too, since every later offset would be wrong.
    if (out_.write(data) != data.size())
        throw Error(u"Schreiben des Archivs fehlgeschlagen: %1"_s.arg(out_.errorString()));
    written_ += data.size();
    // Keeps the count within 32 bits, so that the cast in position() loses nothing.
    if (written_ > MAX_SIZE)
        throw Error(u"Archiv zu groß (über 4 GiB)."_s);
}

std::uint32_t ZipWriter::position() const
{
    return static_cast<std::uint32_t>(written_);
}

// 30 fixed bytes in the order the format demands, then the name: 41 bytes for "modDesc.xml".
void ZipWriter::write_local_header(const Entry& entry)
{
    QByteArray head;
    put32(head, 0x04034b50);
    put16(head, VERSION_NEEDED);
    put16(head, UTF8_NAMES);
    put16(head, entry.method);
    put16(head, DOS_TIME);
    put16(head, DOS_DATE);
    put32(head, entry.crc);
    put32(head, entry.compressed_size);
    put32(head, entry.size);
    put16(head, static_cast<std::uint16_t>(entry.name.size()));
    put16(head, 0);
    head += entry.name;
    write(head);
}

void ZipWriter::add_deflated(const QString& name, const QByteArray& data)
{
    const QByteArray packed = deflate_raw(data);
    if (data.size() > MAX_SIZE || packed.size() > MAX_SIZE)
        throw Error(u"Eintrag %1 zu groß."_s.arg(name));
    // position() is read before the header is written, because the central directory has to point
    // at the header and not at the data.
    Entry entry{name.toUtf8(),
                DEFLATED,
                crc_update(0, data),
                static_cast<std::uint32_t>(packed.size()),
                static_cast<std::uint32_t>(data.size()),
                position()};
    write_local_header(entry);
    write(packed);
    entries_.append(entry);
}

void ZipWriter::add_stored(const QString& name, const QByteArray& data)
{
    // The piece arrives with the wanted length, which is read before the slice replaces it.
    add_stored(name, data.size(),
               [&data](qint64 offset, QByteArray& piece) { piece = data.mid(offset, piece.size()); });
}

// Runs through the content twice, first for the CRC that the header needs, then to write it.
// `fill` therefore has to return the same bytes for the same offset and keep the piece's size. An
// entry of 2.5 MiB is handled as pieces of 1, 1 and 0.5 MiB; one of size 0 skips both loops and
// keeps CRC 0.
void ZipWriter::add_stored(const QString& name, qint64 size, const Fill& fill)
{
    if (size < 0 || size > MAX_SIZE)
        throw Error(u"Eintrag %1 zu groß."_s.arg(name));
    QByteArray piece;
    std::uint32_t crc = 0;
    for (qint64 offset = 0; offset < size; offset += PIECE) {
        piece.resize(static_cast<qsizetype>(std::min(PIECE, size - offset)));
        fill(offset, piece);
        crc = crc_update(crc, piece);
    }
    const Entry entry{name.toUtf8(), STORED, crc, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size),
                      position()};
    write_local_header(entry);
    for (qint64 offset = 0; offset < size; offset += PIECE) {
        piece.resize(static_cast<qsizetype>(std::min(PIECE, size - offset)));
        fill(offset, piece);
        write(piece);
    }
    entries_.append(entry);
}

void ZipWriter::finish()
{
    // Taken before the directory is written, as the end record has to give the place where it
    // starts.
    const std::uint32_t directory_offset = position();
    QByteArray directory;
    // Repeats the values of each local header and adds its offset, through which readers find the
    // entry.
    for (const Entry& entry : entries_) {
        put32(directory, 0x02014b50);
        put16(directory, VERSION_NEEDED); // made by: MS-DOS attributes, version 2.0
        put16(directory, VERSION_NEEDED);
        put16(directory, UTF8_NAMES);
        put16(directory, entry.method);
        put16(directory, DOS_TIME);
        put16(directory, DOS_DATE);
        put32(directory, entry.crc);
        put32(directory, entry.compressed_size);
        put32(directory, entry.size);
        put16(directory, static_cast<std::uint16_t>(entry.name.size()));
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, entry.offset);
        directory += entry.name;
    }
    write(directory);
    // A count of 0xFFFF is the sign for zip64, so 65534 entries are the limit.
    if (entries_.size() >= 0xFFFF)
        throw Error(u"Zu viele Einträge im Archiv."_s);
    QByteArray end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    // The count appears twice, for this disk and for the whole archive; with a single disk both
    // are equal.
    put16(end, static_cast<std::uint16_t>(entries_.size()));
    put16(end, static_cast<std::uint16_t>(entries_.size()));
    put32(end, static_cast<std::uint32_t>(directory.size()));
    put32(end, directory_offset);
    put16(end, 0);
    write(end);
}

} // namespace tillmesh::demo
