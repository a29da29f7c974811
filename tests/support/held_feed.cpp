/*
 * Serves one fixed XML document over loopback HTTP, but parks a request on a condition variable
 * until the test allows the answer. Requests are numbered as they arrive, and two gates decide
 * which may pass: released_ opens for good, let_go_ only up to a number. The test moves the gates
 * and reads the counters from its own thread while a handler waits, so both sides take mutex_ for
 * this shared state.
 */
#include "support/held_feed.h"

#include <QXmlStreamWriter>

using namespace Qt::StringLiterals;

namespace tillmesh::test {

QByteArray feed_document(const QString& name, const QString& map, int capacity, int players,
                         const QList<std::pair<QString, QString>>& mods)
{
    QByteArray document;
    QXmlStreamWriter xml(&document);
    xml.writeStartDocument();
    xml.writeStartElement(u"Server"_s);
    xml.writeAttribute(u"game"_s, u"Farming Simulator 25"_s);
    xml.writeAttribute(u"version"_s, u"1.4.0.0"_s);
    xml.writeAttribute(u"name"_s, name);
    xml.writeAttribute(u"mapName"_s, map);
    xml.writeStartElement(u"Slots"_s);
    xml.writeAttribute(u"capacity"_s, QString::number(capacity));
    // The used count and the Player elements below both come from `players`, so they agree;
    // nothing compares them with `capacity`.
    xml.writeAttribute(u"numUsed"_s, QString::number(players));
    for (int i = 0; i < players; ++i) {
        xml.writeStartElement(u"Player"_s);
        xml.writeAttribute(u"isUsed"_s, u"true"_s);
        xml.writeCharacters(u"Spieler %1"_s.arg(i + 1));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeStartElement(u"Mods"_s);
    for (const auto& [mod, hash] : mods) {
        xml.writeStartElement(u"Mod"_s);
        xml.writeAttribute(u"name"_s, mod);
        xml.writeAttribute(u"hash"_s, hash);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return document;
}

HeldFeed::HeldFeed(QByteArray document) : document_(std::move(document))
{
    // The handler runs on the server's own thread: holding it there holds only this server.
    server_.route("/feed/dedicated-server-stats.xml", [this](const loopback::Request&) {
        std::unique_lock lock(mutex_);
        const int number = ++arrived_;
        ++waiting_;
        // The predicate is tested before sleeping, so a request that arrives after release()
        // answers at once. If arrived_ is 2 when let_waiting_go() runs, let_go_ becomes 2:
        // requests 1 and 2 pass, and number 3 waits again.
        released_cv_.wait(lock, [this, number] { return released_ || number <= let_go_; });
        --waiting_;
        return loopback::Response::text(200, document_, "text/xml");
    });
}

HeldFeed::~HeldFeed()
{
    // Has to come before close: a handler parked in the wait above cannot return until a gate
    // opens.
    release();
    server_.close();
}

QString HeldFeed::url() const
{
    return server_.url(u"/feed/dedicated-server-stats.xml?code=held"_s);
}

int HeldFeed::arrived() const
{
    std::lock_guard lock(mutex_);
    return arrived_;
}

int HeldFeed::waiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_;
}

void HeldFeed::let_waiting_go()
{
    {
        std::lock_guard lock(mutex_);
        let_go_ = arrived_;
    }
    released_cv_.notify_all();
}

void HeldFeed::release()
{
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    released_cv_.notify_all();
}

} // namespace tillmesh::test
