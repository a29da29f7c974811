#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace tillmesh::mod_server {

// One "Mod" element of a mod list: name and hash.
using ListedMod = std::pair<QString, QString>;

// The mods a game server with the archives of `folder` lists: every regular file whose name ends
// in ".zip" (lower case) and is longer than that, sorted by name, with its mod hash (giants_md5).
// Throws tillmesh::Error when the folder cannot be listed or an archive cannot be read.
QList<ListedMod> mods_of_folder(const QString& folder);

// The mod list document for `mods`: UTF-8 XML, one <Mod name=".." hash=".."/> per mod, in order.
QByteArray mod_list_document(const QList<ListedMod>& mods);

} // namespace tillmesh::mod_server
