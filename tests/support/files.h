#pragma once

// Files and folders for tests: each helper throws std::runtime_error naming the path when the
// file system refuses (a test then fails with that text instead of going on with a half-made
// fixture).

#include "core/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tillmesh::test {

// Writes `bytes` as the whole file at `path`, creating missing parent folders.
void write_file(const QString& path, const QByteArray& bytes);

// The file's bytes, or the text "<missing>" when it cannot be read (a comparison then names it).
QByteArray read_file(const QString& path);

// Creates the folder and its missing parents.
void make_folder(const QString& path);

// The names in a folder, sorted, hidden ones included, folders marked with a trailing "/".
QStringList folder_listing(const QString& path);

// The settings file of the working directory: `cfg` as the program writes it, or raw bytes.
void write_settings(const Json& cfg);
void write_settings_bytes(const QByteArray& bytes);

} // namespace tillmesh::test
