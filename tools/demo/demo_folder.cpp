/*
 * Builds a disposable demo tree out of a fixed table of mods. Preparation clears and marks the
 * root, then copies archives from a cache outside it into the server, mods and backup folders, as
 * each mod's placement says. Archives are generated on first need and taken from the cache
 * afterwards. The settings, saved servers and backup hashes go into the work folder through
 * separate calls that share nothing but the folder paths, so they can wait until the feed address
 * is known. The backup hashes are read from the copied files, so that step has to follow the
 * preparation.
 */
#include "demo_folder.h"

#include "core/error.h"
#include "core/json_file.h"
#include "core/saved_servers.h"
#include "core/settings.h"
#include "inventory/backup_cache.h"
#include "inventory/hash_cache.h"
#include "inventory/mod_hash.h"
#include "inventory/mods_folder.h"
#include "zip_writer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace tillmesh::demo {

namespace {

// Marks a folder as made by prepare_demo, so that only such a folder is ever removed.
const QString MARKER = u".tillmesh-demo"_s;
// Raise when the archives' content changes: older cached archives are then left aside.
const QString CACHE_GENERATION = u"archives-1"_s;

// The stream writer escapes element text, so the author "Kuhstall <Crew>" is written as "Kuhstall
// &lt;Crew&gt;". The descriptions go into CDATA sections instead, where the "&" of "Farm Shops &
// Sale Stands" stays as it is.
QByteArray modDesc_xml(const DemoMod& mod, const QString& version)
{
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument(u"1.0"_s, false);
    xml.writeStartElement(u"modDesc"_s);
    xml.writeAttribute(u"descVersion"_s, u"92"_s);
    xml.writeTextElement(u"author"_s, mod.author);
    xml.writeTextElement(u"version"_s, version);
    xml.writeStartElement(u"title"_s);
    xml.writeTextElement(u"en"_s, mod.title_en);
    xml.writeTextElement(u"de"_s, mod.title_de);
    xml.writeEndElement();
    xml.writeStartElement(u"description"_s);
    xml.writeStartElement(u"en"_s);
    xml.writeCDATA(u"Demo content for LS25 Tillmesh: "_s + mod.title_en);
    xml.writeEndElement();
    xml.writeStartElement(u"de"_s);
    xml.writeCDATA(u"Demo-Inhalt für LS25 Tillmesh: "_s + mod.title_de);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeTextElement(u"iconFilename"_s, u"icon.dds"_s);
    xml.writeEmptyElement(u"multiplayer"_s);
    xml.writeAttribute(u"supported"_s, u"true"_s);
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

// The seed of an archive's content: fixed by mod name and version.
std::uint64_t content_seed(const DemoMod& mod, const QString& version)
{
    // Takes the first 8 of the 32 digest bytes, read as little-endian on every host, so that a mod
    // and version give the same seed on each machine.
    const QByteArray digest =
        QCryptographicHash::hash((mod.name + u'/' + version).toUtf8(), QCryptographicHash::Sha256);
    return qFromLittleEndian<std::uint64_t>(digest.constData());
}

// An outdated copy is a little smaller than the current one.
int content_mb(const DemoMod& mod, const QString& version)
{
    // Integer arithmetic rounds down: 34 MB becomes 306 / 10 = 30 MB. The lower bound keeps a 1 MB
    // mod from shrinking to 0.
    return version == mod.version ? mod.size_mb : std::max(1, mod.size_mb * 9 / 10);
}

// The cached archive of `mod` in `version`, written first when the cache lacks it.
QString cached_archive(const QString& cache, const DemoMod& mod, const QString& version)
{
    const QString path = QDir(cache).filePath(mod.name + u'-' + version + u".zip"_s);
    // Existence is enough of a test because write_demo_archive puts a file at this path only once
    // it is complete. The version in the name keeps the current and the outdated archive of one
    // mod apart.
    if (!QFileInfo(path).isFile())
        write_demo_archive(mod, version, path);
    return path;
}

void copy_file(const QString& from, const QString& to)
{
    // QFile::copy does not overwrite, so the target must not exist yet; prepare_demo ensures this
    // by clearing the root first.
    if (!QFile::copy(from, to))
        throw Error(u"%1 kann nicht nach %2 kopiert werden."_s.arg(from, to));
}

void make_folder(const QString& path)
{
    // mkpath also makes missing parents and succeeds when the folder is already there, as the
    // archive cache is on a second run.
    if (!QDir().mkpath(path))
        throw Error(u"Ordner %1 kann nicht angelegt werden."_s.arg(path));
}

// Compares cleaned absolute path texts, so neither folder has to exist. The added slash keeps
// "/tmp/demo2" from counting as inside "/tmp/demo"; equal paths do count as inside.
bool is_inside(const QString& path, const QString& folder)
{
    const QString inner = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString outer = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return inner == outer || inner.startsWith(outer + u'/');
}

// Removes an earlier demo at `root`; refuses anything else.
void clear_demo_root(const QString& root)
{
    const QFileInfo info(root);
    if (!info.exists())
        return;
    if (!info.isDir())
        throw Error(u"%1 ist kein Ordner; nichts verändert."_s.arg(root));
    QDir dir(root);
    // Hidden and system entries are counted too, so a folder that holds nothing but dot files is
    // not taken for an empty one.
    const bool empty = dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (empty)
        return;
    if (!QFileInfo(dir.filePath(MARKER)).isFile())
        throw Error(u"%1 ist kein Demo-Ordner und nicht leer; nichts verändert."_s.arg(root));
    // This removes the root folder itself as well, which is why prepare_demo makes it again right
    // afterwards.
    if (!dir.removeRecursively())
        throw Error(u"Der alte Demo-Ordner %1 lässt sich nicht ganz entfernen."_s.arg(root));
}

} // namespace

const QList<DemoMod>& demo_mods()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A mod marked outdated needs a version other than OLD_VERSION, or both of its copies
    // would be the same archive.
    static const QList<DemoMod> mods{
        {u"FS25_NordfeldMap"_s, u"Nordfeld Map"_s, u"Nordfeld Karte"_s, u"Hof Süd Modding"_s, u"1.2.0.0"_s, 72,
         Placement::missing},
        {u"FS25_FarmShops"_s, u"Farm Shops & Sale Stands"_s, u"Hofläden & Verkaufsstände"_s, u"Kuhstall <Crew>"_s,
         u"1.1.0.0"_s, 34, Placement::outdated},
        {u"FS25_SiloExtension"_s, u"Silo Extension"_s, u"Silo-Erweiterung"_s, u"Nordfeld Agrar"_s, u"2.0.1.0"_s, 23,
         Placement::missing},
        {u"FS25_PalletLoader"_s, u"Pallet Loader"_s, u"Palettenlader"_s, u"Weizenland Team"_s, u"1.0.3.0"_s, 4,
         Placement::up_to_date},
        {u"FS25_SeasonalWeather"_s, u"Seasonal Weather"_s, u"Jahreszeiten-Wetter"_s, u"Hof Süd Modding"_s, u"1.4.0.0"_s,
         9, Placement::in_backup},
        {u"FS25_FieldLights"_s, u"Field Lights \"LED\""_s, u"Feldbeleuchtung „LED“"_s, u"Kuhstall <Crew>"_s,
         u"1.0.0.0"_s, 2, Placement::missing},
        {u"FS25_OldBarn"_s, u"Old Barn"_s, u"Alte Scheune"_s, u"Weizenland Team"_s, u"1.0.0.0"_s, 3, Placement::unused},
    };
    return mods;
}

DemoFolders demo_folders(const QString& root)
{
    // A relative root is resolved here once, so the paths still hold after demo_screenshot changes
    // the current directory.
    const QString base = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    DemoFolders folders;
    folders.root = base;
    folders.server = base + u"/server"_s;
    folders.game = base + u"/game"_s;
    folders.mods = folders.game + u"/mods"_s;
    folders.work = base + u"/work"_s;
    return folders;
}

void write_demo_archive(const DemoMod& mod, const QString& version, const QString& path)
{
    // QSaveFile writes to a temporary file and puts it at `path` on commit. If the zip writer
    // throws midway, the temporary file is dropped and no partial archive enters the cache.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(u"%1 kann nicht geschrieben werden: %2"_s.arg(path, file.errorString()));
    ZipWriter zip(file);
    zip.add_deflated(u"modDesc.xml"_s, modDesc_xml(mod, version));
    const std::uint64_t seed = content_seed(mod, version);
    // The size is widened before multiplying, since 2048 MB in bytes is 2^31 and no longer fits an
    // int. The filler depends on seed and offset alone, as ZipWriter asks for each piece twice.
    zip.add_stored(u"data/content.i3d.shapes"_s, qint64(content_mb(mod, version)) * 1024 * 1024,
                   [seed](qint64 offset, QByteArray& piece) { fill_noise(seed, offset, piece); });
    zip.finish();
    if (!file.commit())
        throw Error(u"%1 kann nicht geschrieben werden: %2"_s.arg(path, file.errorString()));
}

DemoFolders prepare_demo(const QString& root, const QString& cache)
{
    const DemoFolders folders = demo_folders(root);
    // Checked in both directions and before anything is removed: a cache inside the root would be
    // deleted along with the old demo.
    if (is_inside(cache, folders.root) || is_inside(folders.root, cache))
        throw Error(u"Der Archiv-Zwischenspeicher %1 darf nicht im Demo-Ordner %2 liegen und "
                    "ihn nicht enthalten."_s.arg(cache, folders.root));
    clear_demo_root(folders.root);
    make_folder(folders.root);
    // The marker is written before any archive, so a preparation that fails halfway leaves a
    // folder the next run recognises and may clear.
    QFile marker(QDir(folders.root).filePath(MARKER));
    if (!marker.open(QIODevice::WriteOnly))
        throw Error(u"%1 kann nicht geschrieben werden."_s.arg(marker.fileName()));
    marker.close();

    const QString archives = QDir(cache).filePath(CACHE_GENERATION);
    make_folder(archives);
    const QString backup = folders.mods + u"/_backup"_s;
    // The game folder needs no entry of its own, because it is made as a parent of the mods
    // folder.
    for (const QString& folder : {folders.server, folders.mods, backup, folders.work})
        make_folder(folder);

    for (const DemoMod& mod : demo_mods()) {
        const QString file_name = mod.name + u".zip"_s;
        if (mod.placement != Placement::unused)
            copy_file(cached_archive(archives, mod, mod.version), folders.server + u'/' + file_name);
        switch (mod.placement) {
        case Placement::missing:
            break;
        case Placement::up_to_date:
            copy_file(cached_archive(archives, mod, mod.version), folders.mods + u'/' + file_name);
            break;
        case Placement::outdated:
            copy_file(cached_archive(archives, mod, QString::fromLatin1(OLD_VERSION)), folders.mods + u'/' + file_name);
            break;
        case Placement::in_backup:
            copy_file(cached_archive(archives, mod, mod.version), backup + u'/' + file_name);
            break;
        case Placement::unused:
            copy_file(cached_archive(archives, mod, mod.version), folders.mods + u'/' + file_name);
            break;
        }
    }
    return folders;
}

void write_demo_settings(const DemoFolders& folders, const QString& modlist_url, const QString& language)
{
    Json cfg = Json::object();
    cfg["ls25_folder"] = QDir::toNativeSeparators(folders.game).toStdString();
    cfg["game_exe"] = "";
    cfg["modlist_url"] = modlist_url.toStdString();
    cfg["language"] = language.toStdString();
    save_json(QDir(folders.work).filePath(QString::fromLatin1(CONFIG_FILE)), cfg);
}

void write_demo_backup_cache(const DemoFolders& folders)
{
    Json cache = Json::object();
    for (const DemoMod& mod : demo_mods()) {
        if (mod.placement != Placement::in_backup)
            continue;
        const QString path = folders.mods + u"/_backup/"_s + mod.name + u".zip"_s;
        // Size and time come from the copy in the backup folder, not from the cached archive, so
        // that the entry describes the very file it stands for.
        const FileStamp stamp = file_stamp(path);
        cache[mod.name.toStdString()] = make_hash_cache_entry(giants_md5(path), stamp.size, stamp.mtime);
    }
    save_json(QDir(folders.work).filePath(QString::fromLatin1(BACKUP_HASH_CACHE_FILE)), cache);
}

void write_demo_servers(const DemoFolders& folders, const QString& modlist_url, const QString& server_name)
{
    // Starts from an empty object, so servers saved earlier are not read or merged.
    Json servers = Json::object();
    add_saved_server(servers, modlist_url, server_name);
    add_saved_server(servers, QString::fromLatin1(DEMO_OFFLINE_FEED), u"Nachbarhof (offline)"_s);
    save_saved_servers(servers, QDir(folders.work).filePath(QString::fromLatin1(SERVERS_FILE)));
}

} // namespace tillmesh::demo
