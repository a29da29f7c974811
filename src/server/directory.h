#pragma once

#include "core/json.h"

#include <QString>

namespace tillmesh {

// The directory endpoint: "https://{TILLMESH_DIRECTORY_HOST}/api/tillmesh.php".
QString directory_endpoint();

// The server directory (a JSON array of ServerEntry objects, unchanged, in the service's order).
// Never fails: any problem gives an empty array; failures print "API Fehler: <text>" to standard
// output.
Json load_serverlist();
Json load_serverlist(const QString& endpoint);

// The name of the server whose "modlist_url" equals the settings' `modlist_url` (first match,
// exact comparison; an entry without or with null "modlist_url" matches settings without one);
// "Manueller Server" when none matches. A matching entry whose "name" is not text (null
// included) counts as no match. Throws Error when the matched entry has no "name" or an entry
// examined before the match is not an object.
QString lookup_server_name(const Json& serverlist, const Json& cfg);

// The sidebar's server name: lookup_server_name, except that when the directory has no name for
// the settings' `modlist_url`, the name saved for that address among the player's servers
// (SERVERS_FILE, core/saved_servers.h; the feed's last name) stands in for "Manueller Server"
// when it is not empty. Throws as lookup_server_name does.
QString sidebar_server_name(const Json& serverlist, const Json& cfg);

} // namespace tillmesh
