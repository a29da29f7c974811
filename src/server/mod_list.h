#pragma once

#include "core/server_mod_list.h"

#include <QString>
#include <QStringList>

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

// The mods of an XML mod list document given as bytes; the document's own encoding declaration
// decides the character set. Throws Error with the parser's line and column on malformed XML and
// on elements nested deeper than MAX_MOD_LIST_DEPTH.
ServerModList parse_server_mods(const QByteArray& document);

// The archive address template of a mod list address: lower-case scheme, "://", the network
// location as written (user info and port kept), "/mods/{}.zip". Throws Error for an address
// without scheme or host.
QString build_download_url(const QString& modlist_url);

} // namespace tillmesh
