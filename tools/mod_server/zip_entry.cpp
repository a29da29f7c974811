/*
 * Extracts one file from a zip archive without unpacking the rest. read_zip_entry works backwards
 * from the end of the file: the end record gives the central directory, the directory gives the
 * entry's sizes, checksum and local header, and that header gives the start of the data. Each
 * position comes from the archive itself, so file reads go through read_at, which checks the
 * range, and offsets into loaded data are checked before u16 and u32 use them. Whatever does not
 * fit ends in nullopt.
 */
#include "zip_entry.h"

#include <QFile>
#include <QtEndian>

#include <zlib.h>

#include <cstdint>

namespace tillmesh::mod_server {

namespace {

constexpr std::uint32_t END_OF_DIRECTORY = 0x06054b50;
constexpr std::uint32_t DIRECTORY_ENTRY = 0x02014b50;
constexpr std::uint32_t LOCAL_HEADER = 0x04034b50;
// This and the two header sizes below cover the fixed part only; names, extra fields and comments
// follow it with lengths of their own.
constexpr qsizetype END_RECORD_SIZE = 22;
constexpr qsizetype MAX_COMMENT = 0xFFFF;
constexpr qsizetype DIRECTORY_ENTRY_SIZE = 46;
constexpr qsizetype LOCAL_HEADER_SIZE = 30;
constexpr std::uint16_t STORED = 0;
constexpr std::uint16_t DEFLATED = 8;

// Does no range check: the caller must know that two bytes, or four for u32, lie at `at`.
std::uint16_t u16(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<std::uint16_t>(data.constData() + at);
}

std::uint32_t u32(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<std::uint32_t>(data.constData() + at);
}

std::optional<QByteArray> read_at(QFile& file, qint64 offset, qint64 size)
{
    // Comparing with `file.size() - offset` rather than adding offset and size avoids an overflow.
    // A size of 0 is valid and gives empty data, not nullopt.
    if (offset < 0 || size < 0 || offset > file.size() || size > file.size() - offset)
        return std::nullopt;
    if (!file.seek(offset))
        return std::nullopt;
    QByteArray data = file.read(size);
    if (data.size() != size)
        return std::nullopt;
    return data;
}

// Raw deflate data (no zlib or gzip frame), as zip archives hold it.
std::optional<QByteArray> inflate_raw(const QByteArray& compressed, qint64 size)
{
    // Allocates the declared size at once, so the caller must have checked it against its limit.
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    z_stream stream{};
    // Negative window bits tell zlib to expect no header and no trailing checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    // One call must do it all. Data longer than declared fills the buffer before the stream ends,
    // and shorter data leaves total_out too small; both count as failure.
    const bool complete = result == Z_STREAM_END && stream.total_out == static_cast<uLong>(size);
    inflateEnd(&stream);
    if (!complete)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<QByteArray> read_zip_entry(const QString& path, const QString& name, qint64 max_size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 file_size = file.size();
    if (file_size < END_RECORD_SIZE)
        return std::nullopt;

    // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
    const qint64 tail_size = std::min<qint64>(file_size, END_RECORD_SIZE + MAX_COMMENT);
    const std::optional<QByteArray> tail = read_at(file, file_size - tail_size, tail_size);
    if (!tail)
        return std::nullopt;
    qsizetype end = -1;
    // Goes from the end towards the start, so the last fitting record wins. In a 1000-byte file
    // without a comment the first try is at 978. Requiring the comment to fit rejects many chance
    // matches of the signature.
    for (qsizetype at = tail->size() - END_RECORD_SIZE; at >= 0; --at) {
        if (u32(*tail, at) == END_OF_DIRECTORY && at + END_RECORD_SIZE + u16(*tail, at + 20) <= tail->size()) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return std::nullopt;
    const std::uint16_t entries = u16(*tail, end + 10);
    const std::uint32_t directory_size = u32(*tail, end + 12);
    const std::uint32_t directory_offset = u32(*tail, end + 16);
    // These maximum values say that the real numbers are kept in separate zip64 records.
    if (entries == 0xFFFF || directory_size == 0xFFFFFFFFu || directory_offset == 0xFFFFFFFFu)
        return std::nullopt; // zip64
    const std::optional<QByteArray> directory = read_at(file, directory_offset, directory_size);
    if (!directory)
        return std::nullopt;

    qsizetype at = 0;
    for (int i = 0; i < entries; ++i) {
        // The fixed part must fit before any of its fields is read. This also catches an `at` that
        // the previous entry's lengths pushed past the end.
        if (at + DIRECTORY_ENTRY_SIZE > directory->size() || u32(*directory, at) != DIRECTORY_ENTRY)
            return std::nullopt;
        const std::uint16_t flags = u16(*directory, at + 8);
        const std::uint16_t method = u16(*directory, at + 10);
        const std::uint32_t crc = u32(*directory, at + 16);
        const std::uint32_t compressed_size = u32(*directory, at + 20);
        const std::uint32_t size = u32(*directory, at + 24);
        const std::uint16_t name_length = u16(*directory, at + 28);
        const std::uint16_t extra_length = u16(*directory, at + 30);
        const std::uint16_t comment_length = u16(*directory, at + 32);
        const std::uint32_t local_offset = u32(*directory, at + 42);
        if (at + DIRECTORY_ENTRY_SIZE + name_length > directory->size())
            return std::nullopt;
        // Bit 11 marks UTF-8 names; others are taken as Latin-1, which is right for ASCII names.
        const QByteArray raw_name = directory->mid(at + DIRECTORY_ENTRY_SIZE, name_length);
        const QString entry_name = (flags & 0x0800) ? QString::fromUtf8(raw_name) : QString::fromLatin1(raw_name);
        // Moves on before the name is compared, so that `continue` already points at the next
        // entry.
        at += DIRECTORY_ENTRY_SIZE + name_length + extra_length + comment_length;
        // The whole stored path is compared, so "sub/modDesc.xml" does not match "modDesc.xml".
        // The first match decides: if it fails a check below, no later entry is tried.
        if (entry_name.compare(name, Qt::CaseInsensitive) != 0)
            continue;

        // Deflate can grow incompressible data a little, never to twice its size.
        if ((flags & 0x0001) || (method != STORED && method != DEFLATED) || size > max_size
            || compressed_size > 2 * max_size + 1024)
            return std::nullopt;
        // Stored data is returned without inflating, so its two sizes must agree.
        if (method == STORED && compressed_size != size)
            return std::nullopt;
        const std::optional<QByteArray> local = read_at(file, local_offset, LOCAL_HEADER_SIZE);
        if (!local || u32(*local, 0) != LOCAL_HEADER)
            return std::nullopt;
        // The local header's name and extra field can differ in length from the directory's, so
        // its own lengths count. With the header at 0, an 11-character name and no extra field,
        // data starts at 0 + 30 + 11 = 41. The 64-bit sum cannot wrap.
        const qint64 data_offset = qint64(local_offset) + LOCAL_HEADER_SIZE + u16(*local, 26) + u16(*local, 28);
        const std::optional<QByteArray> data = read_at(file, data_offset, compressed_size);
        if (!data)
            return std::nullopt;
        std::optional<QByteArray> content = method == STORED ? data : inflate_raw(*data, size);
        if (!content)
            return std::nullopt;
        // The checksum is over the uncompressed content, so it covers stored and deflated entries
        // alike. The inner call only supplies the start value.
        const uLong actual = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content->constData()),
                                   static_cast<uInt>(content->size()));
        if (actual != crc)
            return std::nullopt;
        return content;
    }
    return std::nullopt;
}

} // namespace tillmesh::mod_server
