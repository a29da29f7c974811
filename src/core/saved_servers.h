#pragma once

// The player's own servers ("⭐ Meine Server"): the file tillmesh_servers.json in the working
// directory, written like the settings (save_json: atomic replacement, 4-blank indentation, ASCII
// escapes, insertion order). It holds one object:
//     {"servers": [{"modlist_url": "<feed address>", "name": "<the feed's last name>",
//                   "answered": <whether its feed answered the last time it was asked>}, ...]}
// Members the program does not know, in the object and in the entries, stay where they are.

#include "core/json.h"

#include <QString>

#include <optional>
#include <vector>

namespace tillmesh {

inline constexpr const char* SERVERS_FILE = "tillmesh_servers.json";

struct SavedServer {
    QString modlist_url;
    QString name;                 // empty until a feed has named the server
    std::optional<bool> answered; // whether its feed answered when last asked; absent: not known
};

// The servers document of `path` (SERVERS_FILE in the working directory by default); one without
// servers when no file exists. Throws Error naming the file when it cannot be read, is not JSON,
// or is not such a document (its "servers" not an array, an entry not an object with a text
// "modlist_url", a "name" that is neither text nor absent): such a file is kept as it is. An
// "answered" that is not true or false counts as not known.
Json load_saved_servers();
Json load_saved_servers(const QString& path);

// Writes the document (save_json). Throws Error on failure.
void save_saved_servers(const Json& document);
void save_saved_servers(const Json& document, const QString& path);

// The entries in file order.
std::vector<SavedServer> saved_server_list(const Json& document);

// Whether an entry has exactly this address.
bool has_saved_server(const Json& document, const QString& modlist_url);

// Appends an entry; false (nothing changed) when the address is already there.
bool add_saved_server(Json& document, const QString& modlist_url, const QString& name);

// Removes the entry of the address; false when there is none.
bool remove_saved_server(Json& document, const QString& modlist_url);

// Sets the name of the entry of the address; false when there is none or it already reads so.
bool rename_saved_server(Json& document, const QString& modlist_url, const QString& name);

// Notes whether the feed of the address answered; false when there is no entry or it already
// says so.
bool set_saved_server_answered(Json& document, const QString& modlist_url, bool answered);

// The name saved for the address; empty when there is none.
QString saved_server_name(const Json& document, const QString& modlist_url);

// The name saved in SERVERS_FILE for the address, for the sidebar; empty when there is none or
// the file cannot be read (the window reports that file when it starts).
QString saved_server_name_in_file(const QString& modlist_url);

} // namespace tillmesh
