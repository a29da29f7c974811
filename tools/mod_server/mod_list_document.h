#pragma once

#include "mod_desc.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <map>
#include <mutex>

namespace tillmesh::mod_server {

// One "Mod" element of a mod list: name, mod hash and what the archive's modDesc.xml tells.
struct ListedMod {
    QString name;
    QString hash;
    ModDesc desc;
};

// The "Server" element's attributes: what a game server says about itself.
struct ServerInfo {
    QString name = QStringLiteral("Tillmesh Mod-Server");
    QString map_name;
    QString version = QStringLiteral("1.0.0.0"); // the game's version
    int slots = 16;                              // the "capacity" of <Slots>
    int players = 0;                             // the "numUsed" of <Slots>, with one <Player> element each
};

// The text of the "game" attribute, as the game's dedicated servers write it.
inline constexpr const char* GAME_NAME = "Farming Simulator 25";

// Remembers what was read from archives that had not changed for a while, so that a folder of
// many gigabytes is not read whole for every mod list. An archive is remembered only when its
// modification time lay at least STABLE_SECONDS before it was read, and the memory is used only
// while size and time are exactly as they were: a later change of content gives a newer time.
class ListingMemo {
public:
    static constexpr double STABLE_SECONDS = 2.0;
    // The listed mod for the archive at `path` named `name`, read or remembered.
    ListedMod listed(const QString& path, const QString& name);

private:
    struct Known {
        std::int64_t size;
        double mtime;
        ListedMod mod;
    };
    std::mutex mutex_;
    std::map<QString, Known> known_;
};

// The mods a game server with the archives of `folder` lists: every regular file whose name ends
// in ".zip" (lower case) and is longer than that, sorted by name, with its mod hash (giants_md5)
// and its modDesc.xml fields; through `memo` when given. Throws tillmesh::Error when the folder
// cannot be listed or an archive cannot be read.
QList<ListedMod> mods_of_folder(const QString& folder, ListingMemo* memo = nullptr);

// The mod list document for `mods` in the layout of the game's dedicated-server stats feed:
//     <Server game="Farming Simulator 25" version=".." name=".." mapName="..">
//       <Slots capacity=".." numUsed=".."><Player isUsed="true" ..>Spieler 1</Player>...</Slots>
//       <Mods><Mod name=".." author=".." version=".." hash="..">Title</Mod>...</Mods>
//     </Server>
// UTF-8 XML, one Mod element per mod in order; every attribute and text is XML-escaped.
QByteArray mod_list_document(const QList<ListedMod>& mods, const ServerInfo& server = {});

} // namespace tillmesh::mod_server
