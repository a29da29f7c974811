#pragma once

// A game server feed on a loopback HTTP server of its own that holds every request until the test
// lets it answer: a test sees what the program shows while a feed is still coming, and decides
// when it comes.

#include "loopback_server.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <mutex>

namespace tillmesh::test {

// A stats feed document: <Server name mapName> with <Slots capacity numUsed> and `players`
// Player elements, and the mods given as name and hash.
QByteArray feed_document(const QString& name, const QString& map, int capacity, int players,
                         const QList<std::pair<QString, QString>>& mods);

class HeldFeed {
public:
    explicit HeldFeed(QByteArray document);
    ~HeldFeed(); // lets every held request answer, then closes the server
    HeldFeed(const HeldFeed&) = delete;
    HeldFeed& operator=(const HeldFeed&) = delete;

    QString url() const; // "http://127.0.0.1:<port>/feed/dedicated-server-stats.xml?code=held"
    // Requests that arrived so far / that wait now.
    int arrived() const;
    int waiting() const;
    // Lets the requests that wait now, and every later one, answer.
    void release();
    // Lets the requests that wait now answer; later ones are held again.
    void let_waiting_go();

private:
    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    int let_go_ = 0; // requests numbered up to this may answer
    int arrived_ = 0;
    int waiting_ = 0;
    QByteArray document_;
    loopback::LoopbackServer server_;
};

} // namespace tillmesh::test
