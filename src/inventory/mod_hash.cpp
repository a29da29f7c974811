#include "inventory/mod_hash.h"

#include "core/error.h"
#include "inventory/md5_digest.h"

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
    if (first_other < name.size() && dot > first_other)
        return name.left(dot);
    return name;
}

QString giants_md5(const QString& path, qsizetype block_size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        const QString reason = QFileInfo(path).isDir() ? u"das ist ein Ordner, keine Datei"_s
                                                       : file.errorString();
        throw Error(u"Archiv %1 konnte nicht zum Hashen gelesen werden: %2"_s.arg(path, reason));
    }
    Md5Digest digest;
    std::vector<char> block(static_cast<std::size_t>(std::max<qsizetype>(block_size, 1)));
    for (;;) {
        const qint64 got = file.read(block.data(), static_cast<qint64>(block.size()));
        if (got < 0)
            throw Error(u"Archiv %1 konnte nicht zum Hashen gelesen werden: %2"_s.arg(
                path, file.errorString()));
        if (got == 0)
            break;
        digest.add(block.data(), static_cast<std::size_t>(got));
    }
    const QByteArray name = hash_base_name(path).toUtf8();
    digest.add(name.constData(), static_cast<std::size_t>(name.size()));
    return QString::fromLatin1(digest.hex_result());
}

QString giants_md5(const QString& path)
{
    return giants_md5(path, HASH_BLOCK_SIZE);
}

} // namespace tillmesh
