/*
 * Creates fixtures on disk and reads them back through Qt's file classes. The settings writers end
 * in write_file, which calls make_folder first, so a test can name a path whose folders do not
 * exist yet. A failed write or folder creation throws, while a failed read comes back as a marker
 * text.
 */
#include "support/files.h"

#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace tillmesh::test {

void write_file(const QString& path, const QByteArray& bytes)
{
    make_folder(QFileInfo(path).absolutePath());
    QFile file(path);
    // The flush belongs to the check: write may only fill Qt's buffer, and an error such as a full
    // disk can first show when the bytes go to the system.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("cannot write test file " + path.toStdString() + ": "
                                 + file.errorString().toStdString());
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return file.readAll();
}

void make_folder(const QString& path)
{
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot create test folder " + path.toStdString());
}

QStringList folder_listing(const QString& path)
{
    QStringList names;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries)
        names.append(entry.fileName() + (entry.isDir() ? QStringLiteral("/") : QString()));
    // Sorted again because the slash changes the order: folder "a" and file "a-b" come out as
    // "a-b", "a/", since '-' is below '/'.
    names.sort();
    return names;
}

void write_settings(const Json& cfg)
{
    write_settings_bytes(QByteArray::fromStdString(cfg.dump(4)));
}

void write_settings_bytes(const QByteArray& bytes)
{
    write_file(QString::fromUtf8(CONFIG_FILE), bytes);
}

} // namespace tillmesh::test
