/*
 * Turns a folder of mod archives into the XML mod list a game server hands out. mods_of_folder
 * picks the archives and fills one ListedMod for each, directly or through a ListingMemo;
 * mod_list_document then writes that list without touching the disk. The memo is the only state
 * kept between calls, and its mutex guards the map alone, so slow archive reads run outside the
 * lock.
 */
#include "mod_list_document.h"

#include "core/error.h"
#include "inventory/mod_hash.h"
#include "inventory/mods_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QXmlStreamWriter>

using namespace Qt::StringLiterals;

namespace tillmesh::mod_server {

// Two threads that miss on the same path both read the archive; the one that finishes last decides
// what the map holds.
ListedMod ListingMemo::listed(const QString& path, const QString& name)
{
    const FileStamp before = file_stamp(path);
    {
        std::lock_guard lock(mutex_);
        const auto it = known_.find(path);
        if (it != known_.end() && it->second.size == before.size && it->second.mtime == before.mtime)
            return it->second.mod;
    }
    // Taken before the read starts, so time spent hashing a large archive does not count towards
    // its age.
    const double read_at = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    ListedMod mod{name, giants_md5(path), read_mod_desc(path)};
    const FileStamp after = file_stamp(path);
    std::lock_guard lock(mutex_);
    // Differing stamps mean the hash and the fields may come from different contents. With a read
    // at 100.0 s, an mtime of 98.0 is remembered and one of 98.5 is not; any older record is then
    // dropped.
    if (after.size == before.size && after.mtime == before.mtime && before.mtime <= read_at - STABLE_SECONDS)
        known_[path] = Known{before.size, before.mtime, mod};
    else
        known_.erase(path);
    return mod;
}

QList<ListedMod> mods_of_folder(const QString& folder, ListingMemo* memo)
{
    const QDir dir(folder);
    if (!dir.exists())
        throw Error(u"Ordner %1 nicht gefunden."_s.arg(folder));
    QList<ListedMod> mods;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString file_name = entry.fileName();
        // A file called just ".zip" is skipped, as its mod name would be empty.
        if (!file_name.endsWith(u".zip"_s) || file_name.size() <= 4)
            continue;
        const QString name = file_name.chopped(4);
        mods.append(memo != nullptr ? memo->listed(entry.filePath(), name)
                                    : ListedMod{name, giants_md5(entry.filePath()), read_mod_desc(entry.filePath())});
    }
    return mods;
}

QByteArray mod_list_document(const QList<ListedMod>& mods, const ServerInfo& server)
{
    QByteArray document;
    QXmlStreamWriter xml(&document);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(u"Server"_s);
    xml.writeAttribute(u"game"_s, QString::fromLatin1(GAME_NAME));
    xml.writeAttribute(u"version"_s, server.version);
    xml.writeAttribute(u"name"_s, server.name);
    xml.writeAttribute(u"mapName"_s, server.map_name);
    xml.writeStartElement(u"Slots"_s);
    xml.writeAttribute(u"capacity"_s, QString::number(server.slots));
    xml.writeAttribute(u"numUsed"_s, QString::number(server.players));
    // Numbered from 1 and not capped by `slots`; with 0 players, Slots has no children.
    for (int player = 1; player <= server.players; ++player) {
        xml.writeStartElement(u"Player"_s);
        xml.writeAttribute(u"isUsed"_s, u"true"_s);
        xml.writeAttribute(u"isAdmin"_s, u"false"_s);
        xml.writeAttribute(u"uptime"_s, QString::number(player * 7));
        xml.writeCharacters(u"Spieler %1"_s.arg(player));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeStartElement(u"Mods"_s);
    for (const ListedMod& mod : mods) {
        xml.writeStartElement(u"Mod"_s);
        xml.writeAttribute(u"name"_s, mod.name);
        xml.writeAttribute(u"author"_s, mod.desc.author);
        xml.writeAttribute(u"version"_s, mod.desc.version);
        xml.writeAttribute(u"hash"_s, mod.hash);
        xml.writeCharacters(mod.desc.title);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return document;
}

} // namespace tillmesh::mod_server
