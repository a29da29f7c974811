#pragma once

// The demo: a folder of its own that shows a whole sync on one computer. It holds
//   server/   the archives a game server serves (tillmesh-mod-server serves this folder),
//   game/     a game folder whose "mods" holds one archive that is up to date, one outdated, one
//             the server does not list, and in "mods/_backup" one with the server's hash,
//   work/     the working folder the program starts in (settings and hash cache live there).
// The archives are real zip files with a modDesc.xml and deterministic content of realistic size
// (up to 72 MB); they are written once into a cache folder and reused.

#include <QList>
#include <QString>

#include <cstdint>

namespace tillmesh::demo {

// Where the demo's copy of an archive starts out.
enum class Placement {
    missing,    // only on the server: downloaded
    up_to_date, // the same archive in the mods folder: left alone
    outdated,   // an older version in the mods folder: downloaded again
    in_backup,  // the same archive in mods/_backup
    unused,     // only in the mods folder: offered for the backup
};

struct DemoMod {
    QString name; // mod name; the archive is name + ".zip"
    QString title_en;
    QString title_de;
    QString author;
    QString version; // the version the server has
    int size_mb;     // content size in MB (MiB)
    Placement placement;
};

// The demo's mods (the server lists them sorted by name; it does not list the unused one).
const QList<DemoMod>& demo_mods();

// The version an outdated mod has in the mods folder.
inline constexpr const char* OLD_VERSION = "1.0.0.0";

struct DemoFolders {
    QString root;
    QString server;
    QString game;
    QString mods;
    QString work;
};

// The folders of the demo at `root` (nothing is made).
DemoFolders demo_folders(const QString& root);

// Makes the demo anew at `root`: removes what an earlier preparation left there, then writes the
// server and game folders (work/ stays empty). Archives come from `cache` (made there first when
// missing). Refuses, leaving everything untouched, when `root` is a file, a folder that was not
// made by this function and is not empty, or holds `cache`. Throws tillmesh::Error on failure.
DemoFolders prepare_demo(const QString& root, const QString& cache);

// Writes the program's settings file into the demo's working folder: the game folder, no game
// executable, `modlist_url` and `language` ("de" or "en"). Throws tillmesh::Error on failure.
void write_demo_settings(const DemoFolders& folders, const QString& modlist_url, const QString& language);

// The name and map the demo's server gives itself (tools/dev.sh demo passes them to
// tillmesh-mod-server).
inline constexpr const char* DEMO_SERVER_NAME = "Tillmesh Demo-Hof";
inline constexpr const char* DEMO_MAP_NAME = "Nordfeld";

// An address on 127.0.0.1 that refuses connections (port 1: nothing listens there), saved in the
// demo as a second server so that an offline card shows too.
inline constexpr const char* DEMO_OFFLINE_FEED = "http://127.0.0.1:1/feed/dedicated-server-stats.xml?code=demo";

// Writes the player's saved servers into the demo's working folder: the demo server at
// `modlist_url` named `server_name`, and DEMO_OFFLINE_FEED. Throws tillmesh::Error on failure.
void write_demo_servers(const DemoFolders& folders, const QString& modlist_url, const QString& server_name);

// Writes the backup's hash cache into the demo's working folder for the archive waiting in
// mods/_backup, as the program itself leaves it after moving an archive there, so that the saved
// server's card can tell that the backup holds it. Throws tillmesh::Error on failure.
void write_demo_backup_cache(const DemoFolders& folders);

// The archive of `mod` in the given version as the demo writes it, made into `path` (the bytes
// depend only on the mod, the version and the content size).
void write_demo_archive(const DemoMod& mod, const QString& version, const QString& path);

} // namespace tillmesh::demo
