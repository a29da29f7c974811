#pragma once

// A game server on 127.0.0.1 made from a folder of mod archives, answering like the web interface
// of the game's dedicated servers: the mod list (every archive with its mod hash and its
// modDesc.xml fields, in the stats feed's layout) at FEED_PATH for requests that carry the
// server's code ("?code=<code>"), the same list at the short alias MOD_LIST_PATH, and the archives
// under "/mods/<name>.zip", optionally paced to a rate; a request for the rest of an archive
// ("Range: bytes=<first>-") gets 206 with its Content-Range, or 416 when <first> is past the end. It answers GET (and HEAD) only, with a
// Content-Length on every answer and one request per connection. Request paths are
// percent-decoded and never lead out of the folder.
//
// It runs on a LoopbackServer (its own thread), so code that blocks (a test, a sync run on a
// worker) can talk to it.

#include "mod_list_document.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace tillmesh::mod_server {

inline constexpr const char* FEED_PATH = "/feed/dedicated-server-stats.xml";
inline constexpr const char* MOD_LIST_PATH = "/mods.xml";

struct ModServerOptions {
    quint16 port = 0;   // 0: any free port
    QString code;       // the code the feed asks for; empty: a new random one
    ServerInfo server;  // the feed's "Server" attributes
    double rate_mb = 0; // archive bodies at most this many MB (MiB) per second; 0: unpaced
};

// The slices a paced body is sent in: `bytes` every `ms` milliseconds, so that a body moves at
// about `rate_mb` MB/s. Only for rate_mb > 0.
struct Pace {
    qint64 bytes = 0;
    int ms = 0;
};
Pace pace_for_rate(double rate_mb);

// The archive file in `folder` that the percent-decoded request path `path` names
// ("/mods/<name>.zip"), or an empty text when it names none: a name with "/", "\" or ":", the
// names "." and "..", a NUL, a file that is not a regular file, or one whose real location is not
// directly inside the folder.
QString archive_file_for(const QString& folder, const QString& path);

class ModServer {
public:
    // Serves `folder` on 127.0.0.1:`port` (0: any free port); listens before it returns. Throws
    // std::runtime_error when it cannot.
    explicit ModServer(const QString& folder, quint16 port = 0);
    ModServer(const QString& folder, const ModServerOptions& options);
    ~ModServer(); // close()
    ModServer(const ModServer&) = delete;
    ModServer& operator=(const ModServer&) = delete;

    quint16 port() const;
    QString base_url() const;    // "http://127.0.0.1:<port>"
    QString modlist_url() const; // base_url() + MOD_LIST_PATH
    QString code() const;
    QString feed_url() const; // base_url() + FEED_PATH + "?code=" + the code, percent-encoded

    // Adds a mod to the served list that the folder has no archive for (names a folder cannot
    // hold, hashes that match nothing). Listed after the folder's archives, in the order added.
    void list_extra(const QString& name, const QString& hash);

    // Stops listening and drops every open connection: from now on the server is gone and
    // clients get "connection refused". Callable from any thread but the server's own.
    void close();

    // The percent-decoded paths of the requests received, in arrival order.
    QStringList requests() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tillmesh::mod_server
