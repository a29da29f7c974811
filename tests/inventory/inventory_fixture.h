#pragma once

// Small helpers of the inventory tests: the shared file helpers and an independent reference hash.

#include "support/files.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

namespace tillmesh::test {

// MD5 over `content` followed by `mod_name`, computed with Qt's MD5 (not the program's).
inline QString reference_hash(const QByteArray& content, const QString& mod_name)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(content);
    md5.addData(mod_name.toUtf8());
    return QString::fromLatin1(md5.result().toHex());
}

} // namespace tillmesh::test
