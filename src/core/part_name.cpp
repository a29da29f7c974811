/*
 * Computes the temporary name from the path alone, without touching the disk.
 */
#include "core/part_name.h"

#include <QCryptographicHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tillmesh {

QString part_path_for(const QString& path)
{
    const QString suffix = u".part"_s;
    // With no separator this is -1, so slash + 1 is 0.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString name = path.mid(slash + 1);
    // 250 bytes plus the suffix's 5 still fit; 251 are hashed.
    if ((name + suffix).toUtf8().size() <= MAX_FILE_NAME_BYTES)
        return path + suffix;
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex();
    return path.left(slash + 1) + u"tillmesh-"_s + QString::fromLatin1(digest) + u".zip"_s + suffix;
}

} // namespace tillmesh
