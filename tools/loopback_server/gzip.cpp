#include "loopback_server.h"

#include <QtEndian>

#include <array>
#include <cstdint>

namespace tillmesh::loopback {

namespace {

std::uint32_t crc32(const QByteArray& data)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : data)
        c = table[(c ^ static_cast<unsigned char>(ch)) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

} // namespace

QByteArray gzip(const QByteArray& data)
{
    // qCompress gives a 4-byte length, then a zlib stream: a 2-byte header, raw deflate data and a
    // 4-byte Adler-32. The raw deflate data goes into the gzip frame.
    const QByteArray zlib = qCompress(data);
    const QByteArray deflate = zlib.mid(6, zlib.size() - 10);
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    out += deflate;
    char trailer[8];
    qToLittleEndian<quint32>(crc32(data), trailer);
    qToLittleEndian<quint32>(static_cast<quint32>(data.size()), trailer + 4);
    out.append(trailer, 8);
    return out;
}

} // namespace tillmesh::loopback
