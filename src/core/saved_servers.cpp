/*
 * Keeps the saved servers as one JSON document that the caller loads, edits in memory and saves
 * back. Loading checks the shape once, and the list, lookup and edit functions then rely on it.
 * Edits work on the passed document in place and return whether an entry changed; none of them
 * writes to disk, so a change lasts only after save_saved_servers. Entries are found by their
 * address, and the first match counts.
 */
#include "core/saved_servers.h"

#include "core/error.h"
#include "core/json_file.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

QString default_path()
{
    return QString::fromLatin1(SERVERS_FILE);
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

QString text_member(const Json& entry, const char* key)
{
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? QString::fromStdString(it->get_ref<const std::string&>()) : QString();
}

// Compares the UTF-8 bytes exactly, so another case or a trailing slash makes a different server.
bool url_is(const Json& entry, const std::string& wanted)
{
    const auto it = entry.find("modlist_url");
    return it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == wanted;
}

Json& servers_of(Json& document)
{
    // A lookup through this overload also leaves an empty list behind; the const overload leaves
    // the document untouched.
    if (!document.contains("servers"))
        document["servers"] = Json::array();
    return document["servers"];
}

const Json& servers_of(const Json& document)
{
    // Static, because the returned reference must outlive the call.
    static const Json none = Json::array();
    const auto it = document.find("servers");
    return it == document.end() ? none : *it;
}

// The pointer leads into the array's own storage, so use it before entries are added or removed.
Json* entry_of(Json& document, const QString& modlist_url)
{
    const std::string wanted = utf8(modlist_url);
    for (Json& entry : servers_of(document))
        if (url_is(entry, wanted))
            return &entry;
    return nullptr;
}

} // namespace

Json load_saved_servers()
{
    return load_saved_servers(default_path());
}

Json load_saved_servers(const QString& path)
{
    Json document = load_json(path);
    const auto refuse = [&](const QString& why) {
        return Error(u"Datei %1 ist keine Serverliste von Tillmesh: %2"_s.arg(path, why));
    };
    if (!document.is_object())
        throw refuse(u"sie enthält kein JSON-Objekt"_s);
    const auto servers = document.find("servers");
    // Covers the empty object that load_json gives for a file that does not exist.
    if (servers == document.end())
        return document;
    if (!servers->is_array())
        throw refuse(u"\"servers\" ist keine Liste"_s);
    for (const Json& entry : *servers) {
        if (!entry.is_object())
            throw refuse(u"ein Eintrag ist kein JSON-Objekt"_s);
        const auto url = entry.find("modlist_url");
        if (url == entry.end() || !url->is_string())
            throw refuse(u"ein Eintrag hat keine Adresse (\"modlist_url\") als Text"_s);
        const auto name = entry.find("name");
        // A missing name passes, but "name": null is refused, since null is not a string.
        if (name != entry.end() && !name->is_string())
            throw refuse(u"ein Name (\"name\") ist kein Text"_s);
    }
    return document;
}

void save_saved_servers(const Json& document)
{
    save_saved_servers(document, default_path());
}

void save_saved_servers(const Json& document, const QString& path)
{
    save_json(path, document);
}

std::vector<SavedServer> saved_server_list(const Json& document)
{
    std::vector<SavedServer> list;
    for (const Json& entry : servers_of(document)) {
        // Loading does not check this member, so a value such as "yes" gets this far and becomes
        // nullopt.
        const auto answered = entry.find("answered");
        list.push_back({text_member(entry, "modlist_url"), text_member(entry, "name"),
                        answered != entry.end() && answered->is_boolean() ? std::optional<bool>(answered->get<bool>())
                                                                          : std::nullopt});
    }
    return list;
}

bool has_saved_server(const Json& document, const QString& modlist_url)
{
    const std::string wanted = utf8(modlist_url);
    for (const Json& entry : servers_of(document))
        if (url_is(entry, wanted))
            return true;
    return false;
}

bool add_saved_server(Json& document, const QString& modlist_url, const QString& name)
{
    if (has_saved_server(document, modlist_url))
        return false;
    // Without "answered", the new entry reads as not known until set_saved_server_answered is
    // called.
    servers_of(document).push_back(Json{{"modlist_url", utf8(modlist_url)}, {"name", utf8(name)}});
    return true;
}

bool remove_saved_server(Json& document, const QString& modlist_url)
{
    Json& servers = servers_of(document);
    const std::string wanted = utf8(modlist_url);
    // Returning right after the erase ends the loop before the shifted indices matter; a second
    // entry with the same address would stay.
    for (std::size_t i = 0; i < servers.size(); ++i) {
        if (url_is(servers[i], wanted)) {
            servers.erase(i);
            return true;
        }
    }
    return false;
}

bool rename_saved_server(Json& document, const QString& modlist_url, const QString& name)
{
    Json* entry = entry_of(document, modlist_url);
    // QString treats null and empty as equal, so giving an empty name to an entry without one
    // changes nothing.
    if (entry == nullptr || text_member(*entry, "name") == name)
        return false;
    (*entry)["name"] = utf8(name);
    return true;
}

bool set_saved_server_answered(Json& document, const QString& modlist_url, bool answered)
{
    Json* entry = entry_of(document, modlist_url);
    if (entry == nullptr)
        return false;
    const auto it = entry->find("answered");
    // A value that is not a boolean does not count as equal and is overwritten.
    if (it != entry->end() && it->is_boolean() && it->get<bool>() == answered)
        return false;
    (*entry)["answered"] = answered;
    return true;
}

QString saved_server_name(const Json& document, const QString& modlist_url)
{
    const std::string wanted = utf8(modlist_url);
    for (const Json& entry : servers_of(document))
        if (url_is(entry, wanted))
            return text_member(entry, "name");
    return {};
}

QString saved_server_name_in_file(const QString& modlist_url)
{
    // Each call reads the file anew, so edits not yet saved do not show here.
    try {
        return saved_server_name(load_saved_servers(), modlist_url);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace tillmesh
