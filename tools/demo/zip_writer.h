#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace tillmesh::demo {

// Writes a zip archive entry by entry to a device opened for writing: deflated entries for small
// texts, stored entries for large generated content. Names are UTF-8, every entry carries the
// same fixed time (so equal input gives equal bytes), no zip64: the archive stays below 4 GiB.
// Throws tillmesh::Error when a write fails or an entry is too large.
class ZipWriter {
public:
    // Makes `size` bytes of an entry's content starting at `offset` into `piece` (resized by the
    // caller). Called twice for each piece (once for the CRC, once for the data), so it must give
    // the same bytes each time.
    using Fill = std::function<void(qint64 offset, QByteArray& piece)>;

    explicit ZipWriter(QIODevice& out);

    void add_deflated(const QString& name, const QByteArray& data);
    void add_stored(const QString& name, const QByteArray& data);
    void add_stored(const QString& name, qint64 size, const Fill& fill);
    // Writes the central directory and the end record; the archive is complete after it.
    void finish();

private:
    struct Entry {
        QByteArray name;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint32_t compressed_size = 0;
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
    };

    void write_local_header(const Entry& entry);
    void write(const QByteArray& data);
    std::uint32_t position() const;

    QIODevice& out_;
    qint64 written_ = 0;
    QList<Entry> entries_;
};

// Deterministic bytes that look like compressed game data: the bytes from `offset` of an endless
// stream fixed by `seed` (every 8 bytes a SplitMix64 value of seed and position).
void fill_noise(std::uint64_t seed, qint64 offset, QByteArray& piece);

} // namespace tillmesh::demo
