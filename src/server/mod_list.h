#pragma once

#include "core/server_mod_list.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>

namespace tillmesh {

// A mod list body larger than this, or nested deeper than MAX_MOD_LIST_DEPTH elements, is refused.
inline constexpr qint64 MAX_MOD_LIST_SIZE = 64 * 1024 * 1024;
inline constexpr int MAX_MOD_LIST_DEPTH = 1000;

// Mod-name prefixes left out of every server mod list (case-sensitive).
extern const QStringList SKIP_PREFIXES;

// The server's mod list read from `url` (HTTP or HTTPS GET, redirects followed, waits limited by
// time_limits().mod_list). Throws Error naming the address and the status, network or parse
// failure (with line and column), or a body over MAX_MOD_LIST_SIZE. When `stop` is given, every
// wait checks it at least every 250 ms and throws StopRequested once it is raised.
ServerModList get_server_mods(const QString& url, const std::atomic<bool>* stop = nullptr);

// What a game server's stats feed says besides its mods: the attributes of the root element (the
// "Server" element of a real feed) and of the first "Slots" element directly below it, as written.
struct FeedAttributes {
    QHash<QString, QString> server;
    QHash<QString, QString> slots;
    bool has_slots = false;
    bool has_mods = false; // a "Mods" element or at least one "Mod" element was read
};

// The mods of an XML mod list document given as bytes; the document's own encoding declaration
// decides the character set. With `attributes`, also collects what the feed says about the
// server. Throws Error with the parser's line and column on malformed XML and on elements nested
// deeper than MAX_MOD_LIST_DEPTH.
ServerModList parse_server_mods(const QByteArray& document, FeedAttributes* attributes = nullptr);

// The body of the mod list at `url`, fetched as get_server_mods fetches it (same time limit, the
// same bound on the size), and the address it finally came from. Throws Error "<address>:
// <reason>" (StopRequested once `stop` is raised).
struct ModListBody {
    QByteArray body;
    QUrl final_url;
};
ModListBody fetch_mod_list_body(const QString& url, const std::atomic<bool>* stop = nullptr);

// The archive address template of a mod list address: lower-case scheme, "://", the network
// location as written (user info and port kept), "/mods/{}.zip". Throws Error for an address
// without scheme or host.
QString build_download_url(const QString& modlist_url);

} // namespace tillmesh
