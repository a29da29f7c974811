#pragma once

// A game server's stats feed (the address players copy from the server's web interface): the mod
// list inside <Server name=".." mapName=".."> with <Slots capacity=".." numUsed="..">. Read with
// the mod list's parser and the mod list's limits.

#include "core/server_mod_list.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>

namespace tillmesh {

// What a feed tells about its server. A fact the feed does not carry, or carries as an empty
// text or (for the counts) as anything but a whole number from 0 on, is absent.
struct ServerFeed {
    std::optional<QString> name;          // "name" of the root element
    std::optional<QString> map;           // "mapName" of the root element
    std::optional<int> capacity;          // "capacity" of <Slots>
    std::optional<int> players_used;      // "numUsed" of <Slots>, as the server counts (may exceed capacity)
    std::optional<std::size_t> mod_count; // the mods a sync would see; absent when the feed lists none at all
    ServerModList mods;
};

// The feed of a document given as bytes. Throws Error as parse_server_mods does.
ServerFeed parse_server_feed(const QByteArray& document);

// The feed at `url`, with the mod list's time limit and size bound. Throws Error whose text is
// the reason alone (the address is left out: the caller shows it beside); StopRequested once
// `stop` is raised.
ServerFeed fetch_server_feed(const QString& url, const std::atomic<bool>* stop = nullptr);

} // namespace tillmesh
