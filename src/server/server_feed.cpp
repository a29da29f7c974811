/*
 * Turns a server's stats document into a ServerFeed, either from bytes in hand or after fetching
 * them. The mod list's parser walks the document once and also hands back the attributes it met,
 * from which the optional facts are filled. Errors of the fetch and of the parsing pass through
 * the same handler, which cuts the address off their text.
 */
#include "server/server_feed.h"

#include "core/error.h"
#include "server/http_get.h"
#include "server/mod_list.h"

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// A blank value counts as missing, but a value that is kept keeps its outer blanks.
std::optional<QString> text_of(const QHash<QString, QString>& attributes, const QString& key)
{
    const auto it = attributes.constFind(key);
    if (it == attributes.constEnd() || it->trimmed().isEmpty())
        return std::nullopt;
    return *it;
}

// A whole number from 0 on, written in decimal digits (blanks around allowed); nothing else.
std::optional<int> count_of(const QHash<QString, QString>& attributes, const QString& key)
{
    const std::optional<QString> text = text_of(attributes, key);
    if (!text)
        return std::nullopt;
    // The digit check refuses signs such as "+5", which toInt would accept; toInt then refuses
    // what overflows, such as "2147483648".
    const QString digits = text->trimmed();
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// `text` without a leading "<address>: ", as the HTTP helper starts its failures.
QString without_address(const QString& text, const QString& url)
{
    try {
        // The prefix is rebuilt from the requested address; a text that starts otherwise stays
        // whole.
        const QString prefix = shown_url(requestable_url(url)) + u": "_s;
        if (text.startsWith(prefix))
            return text.mid(prefix.size());
    } catch (const Error&) {
        // not a requestable address: the text names it itself
    }
    return text;
}

} // namespace

ServerFeed parse_server_feed(const QByteArray& document)
{
    FeedAttributes attributes;
    ServerFeed feed;
    feed.mods = parse_server_mods(document, &attributes);
    feed.name = text_of(attributes.server, u"name"_s);
    feed.map = text_of(attributes.server, u"mapName"_s);
    if (attributes.has_slots) {
        feed.capacity = count_of(attributes.slots, u"capacity"_s);
        feed.players_used = count_of(attributes.slots, u"numUsed"_s);
    }
    // Keeps a count of 0 distinct from no count.
    if (attributes.has_mods)
        feed.mod_count = feed.mods.size();
    return feed;
}

ServerFeed fetch_server_feed(const QString& url, const std::atomic<bool>* stop)
{
    try {
        const ModListBody fetched = fetch_mod_list_body(url, stop);
        return parse_server_feed(fetched.body);
    } catch (const Error& e) {
        throw Error(without_address(e.text(), url));
    }
}

} // namespace tillmesh
