/*
 * Computes an MD5 over an archive's bytes followed by its base name, either from a file on disk or
 * from bytes handed in piece by piece. The giants_md5 overloads all end in one read loop,
 * hash_file, and differ only in block size, stop flags and block callback. ModHasher takes the
 * bytes from its caller and adds the name in finish, so both ways must append the name last and in
 * the same form to agree.
 */
#include "inventory/mod_hash.h"

#include "core/error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <vector>

using namespace Qt::StringLiterals;

namespace tillmesh {

QString hash_base_name(const QString& path)
{
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString name = path.mid(slash + 1);
    // Leading dots begin no extension: only a dot after the first other character splits.
    qsizetype first_other = 0;
    while (first_other < name.size() && name[first_other] == u'.')
        ++first_other;
    const qsizetype dot = name.lastIndexOf(u'.');
    // "..a.zip" has first_other 2 and dot 3, giving "..a"; ".zip" has 1 and 0, so it stays whole,
    // as does a name of dots only.
    if (first_other < name.size() && dot > first_other)
        return name.left(dot);
    return name;
}

namespace {

bool raised(const std::atomic<bool>* flag)
{
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

std::optional<QString> hash_file(const QString& path, qsizetype block_size, const std::atomic<bool>* stop,
                                 const std::atomic<bool>* also_stop,
                                 const std::function<void(qint64)>* on_block = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        const QString reason = QFileInfo(path).isDir() ? u"das ist ein Ordner, keine Datei"_s : file.errorString();
        throw Error(
            u"Archiv %1 konnte nicht zum Hashen gelesen werden: %2"_s.arg(QDir::toNativeSeparators(path), reason));
    }
    // Qt's MD5 keeps within a few per cent of `openssl dgst -md5` here (bench/inventory).
    QCryptographicHash digest(QCryptographicHash::Md5);
    // At least one byte, because a read of zero bytes returns 0 and would pass for the end of the
    // file.
    std::vector<char> block(static_cast<std::size_t>(std::max<qsizetype>(block_size, 1)));
    for (;;) {
        // Checked before each read, so a stop during a block takes effect only after that block is
        // digested and reported.
        if (raised(stop) || raised(also_stop))
            return std::nullopt;
        const qint64 got = file.read(block.data(), static_cast<qint64>(block.size()));
        if (got < 0)
            throw Error(u"Archiv %1 konnte nicht zum Hashen gelesen werden: %2"_s.arg(QDir::toNativeSeparators(path),
                                                                                      file.errorString()));
        if (got == 0)
            break;
        digest.addData(QByteArrayView(block.data(), static_cast<qsizetype>(got)));
        if (on_block != nullptr)
            (*on_block)(got);
    }
    digest.addData(hash_base_name(path).toUtf8());
    return QString::fromLatin1(digest.result().toHex());
}

} // namespace

QString giants_md5(const QString& path, qsizetype block_size)
{
    // With both flags null, hash_file either throws or returns a value, so the dereference never
    // meets nullopt.
    return *hash_file(path, block_size, nullptr, nullptr);
}

QString giants_md5(const QString& path)
{
    return giants_md5(path, HASH_BLOCK_SIZE);
}

std::optional<QString> giants_md5(const QString& path, const std::atomic<bool>& stop,
                                  const std::atomic<bool>* also_stop)
{
    return hash_file(path, HASH_BLOCK_SIZE, &stop, also_stop);
}

std::optional<QString> giants_md5(const QString& path, const std::atomic<bool>& stop,
                                  const std::atomic<bool>* also_stop, const std::function<void(qint64 bytes)>& on_block)
{
    // An empty function becomes a null pointer, since calling it would throw.
    return hash_file(path, HASH_BLOCK_SIZE, &stop, also_stop, on_block ? &on_block : nullptr);
}

QString ModHasher::finish(const QString& base_name)
{
    digest_.addData(base_name.toUtf8());
    const QString hex = QString::fromLatin1(digest_.result().toHex());
    digest_.reset();
    return hex;
}

} // namespace tillmesh
