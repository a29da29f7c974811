#pragma once

// Small helpers of the inventory tests: files on disk and an independent reference hash.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>

#include <stdexcept>

namespace tillmesh::test {

inline void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file " + path.toStdString());
}

inline QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test file " + path.toStdString());
    return file.readAll();
}

inline void make_folder(const QString& path)
{
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot create test folder " + path.toStdString());
}

// MD5 over `content` followed by `mod_name`, computed with Qt's MD5 (not the program's).
inline QString reference_hash(const QByteArray& content, const QString& mod_name)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(content);
    md5.addData(mod_name.toUtf8());
    return QString::fromLatin1(md5.result().toHex());
}

} // namespace tillmesh::test
