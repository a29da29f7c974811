#pragma once

#include "core/server_mod_list.h"

#include <QString>
#include <QStringList>

namespace tillmesh {

// Mod-name prefixes left out of every server mod list (case-sensitive).
extern const QStringList SKIP_PREFIXES;

// The server's mod list read from `url` (HTTP or HTTPS GET, redirects followed, waits limited by
// time_limits().mod_list). Throws Error naming the address and the status, network or parse
// failure (with line and column).
ServerModList get_server_mods(const QString& url);

// The mods of an XML mod list document given as bytes; the document's own encoding declaration
// decides the character set. Throws Error with the parser's line and column on malformed XML.
ServerModList parse_server_mods(const QByteArray& document);

// The archive address template of a mod list address: lower-case scheme, "://", the network
// location as written (user info and port kept), "/mods/{}.zip". Throws Error for an address
// without scheme or host.
QString build_download_url(const QString& modlist_url);

} // namespace tillmesh
