// For comparison only: giants_md5's read loop over OpenSSL's MD5 (EVP) instead of Qt's, to show
// what the assembly digest would gain.   bench_md5_evp <file> <block>

#include "inventory/mod_hash.h"

#include <QByteArray>
#include <QFile>

#include <openssl/evp.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const qsizetype block_size = QByteArray(argv[2]).toLongLong();
    QFile file(path);
    // Text that is not a number parses to 0 and ends here, like a negative size. Unbuffered keeps
    // Qt's own read buffer out of the way, so the block size given is what gets measured.
    if (block_size <= 0 || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 1;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr || EVP_DigestInit_ex(context, EVP_md5(), nullptr) != 1)
        return 1;
    std::vector<char> block(static_cast<std::size_t>(block_size));
    for (;;) {
        const qint64 got = file.read(block.data(), block_size);
        if (got < 0)
            return 1;
        if (got == 0)
            break;
        // Only the bytes just read are hashed, since the last block can be short: 10 bytes in
        // blocks of 4 arrive as 4, 4 and 2.
        EVP_DigestUpdate(context, block.data(), static_cast<std::size_t>(got));
    }
    // The base name follows the content into the digest, so equal bytes under another base name
    // give another hash.
    const QByteArray name = tillmesh::hash_base_name(path).toUtf8();
    EVP_DigestUpdate(context, name.constData(), static_cast<std::size_t>(name.size()));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    const QByteArray bytes(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length));
    std::printf("%s\n", bytes.toHex().constData());
    return 0;
}
