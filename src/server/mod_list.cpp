/*
 * Turns a server's XML mod list into pairs of mod name and lower-case hash, and derives the
 * archive address template from the list's address. get_server_mods joins two steps:
 * fetch_mod_list_body does the blocking GET and hands over the bytes with the final address, then
 * parse_server_mods reads them in one forward pass. Failures travel as Error, with context put in
 * front on the way up. build_download_url works on the address text alone and sends nothing.
 */
#include "server/mod_list.h"

#include "core/error.h"
#include "server/http_get.h"

#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace tillmesh {

// Needs the extern declaration in the header: a const at namespace scope would otherwise be local
// to this source file.
const QStringList SKIP_PREFIXES = {u"pdlc"_s};

namespace {

// "pdlc_x" is skipped, "PDLC_x" is not. An empty prefix in the list would match every name.
bool skipped(const QString& name)
{
    for (const QString& prefix : SKIP_PREFIXES)
        if (name.startsWith(prefix, Qt::CaseSensitive))
            return true;
    return false;
}

bool is_ascii_letter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Scheme characters of the generic URL syntax: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
bool valid_scheme(QStringView scheme)
{
    // The empty test must come first, as scheme[0] needs at least one character.
    if (scheme.isEmpty() || !is_ascii_letter(scheme[0]))
        return false;
    for (const QChar c : scheme)
        if (!(is_ascii_letter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))
            return false;
    return true;
}

// What URL parsers strip around an address: blanks and control characters.
QString stripped(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    // For a text of blanks only, begin has already reached end, so this loop does not run and the
    // result is empty.
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

namespace {

// Attributes in a namespace are left out. name() and value() are views, so toString() gives the
// map its own copies.
QHash<QString, QString> attribute_map(const QXmlStreamAttributes& attributes)
{
    QHash<QString, QString> map;
    for (const QXmlStreamAttribute& attribute : attributes)
        if (attribute.namespaceUri().isEmpty())
            map.insert(attribute.name().toString(), attribute.value().toString());
    return map;
}

} // namespace

ServerModList parse_server_mods(const QByteArray& document, FeedAttributes* attributes)
{
    ServerModList mods;
    // QXmlStreamReader takes the character set from the document's own declaration (or BOM),
    // never fetches external entities and bounds what internal entities may expand to.
    QXmlStreamReader xml(document);
    // Open elements, the root being 1. An empty element yields a start and an end token too, so
    // the count stays balanced.
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        // Counts before any later `continue`, so that ignored elements still match their end
        // tokens. Depth 1000 passes, 1001 throws.
        if (++depth > MAX_MOD_LIST_DEPTH)
            throw Error(u"Die Mod-Liste ist tiefer als %1 Elemente verschachtelt (Zeile %2)"_s.arg(
                QString::number(MAX_MOD_LIST_DEPTH), QString::number(xml.lineNumber())));
        if (attributes != nullptr && xml.namespaceUri().isEmpty()) {
            if (depth == 1)
                attributes->server = attribute_map(xml.attributes());
            else if (depth == 2 && !attributes->has_slots && xml.name() == u"Slots"_s) {
                attributes->slots = attribute_map(xml.attributes());
                // Also the guard that makes a second "Slots" element leave the first one's values
                // alone.
                attributes->has_slots = true;
            } else if (xml.name() == u"Mods"_s || xml.name() == u"Mod"_s)
                attributes->has_mods = true;
        }
        // The root element itself is not an entry; an element in a namespace never is.
        if (depth < 2 || xml.name() != u"Mod"_s || !xml.namespaceUri().isEmpty())
            continue;
        const QXmlStreamAttributes element_attributes = xml.attributes();
        const QString name = element_attributes.value(QString(), u"name"_s).toString();
        const QString hash = element_attributes.value(QString(), u"hash"_s).toString();
        // has_mods is already set here, so a feed whose entries are all left out still counts as
        // having mods.
        if (name.isEmpty() || hash.isEmpty() || skipped(name))
            continue;
        mods.insert(name, hash.toLower());
    }
    // The loop also ends on a parse error, an empty document included; only this test tells that
    // from a complete read. Mods read so far are then dropped, but `attributes` may be partly
    // filled.
    if (xml.hasError())
        throw Error(u"Die Mod-Liste ist kein gültiges XML: %1 (Zeile %2, Spalte %3)"_s.arg(
            xml.errorString(), QString::number(xml.lineNumber()), QString::number(xml.columnNumber())));
    return mods;
}

ModListBody fetch_mod_list_body(const QString& url, const std::atomic<bool>* stop)
{
    GetOptions options;
    options.read_buffer = 4 * 1024 * 1024; // Qt holds no more than this for us
    options.stop = stop;
    HttpGet get(requestable_url(url), time_limits().mod_list, options);
    get.wait_for_headers();
    // status() is known only after wait_for_headers(). The check precedes read_all so that an
    // error page is never parsed as a mod list.
    if (get.status() >= 400 && get.status() <= 599)
        throw Error(get.status_failure());
    QByteArray body =
        get.read_all(MAX_MOD_LIST_SIZE, u"die Mod-Liste ist größer als %1 MB"_s.arg(MAX_MOD_LIST_SIZE / 1024 / 1024));
    return {std::move(body), get.final_url()};
}

ServerModList get_server_mods(const QString& url, const std::atomic<bool>* stop)
{
    const QString prefix = u"Mod-Liste konnte nicht geladen werden: "_s;
    try {
        const ModListBody fetched = fetch_mod_list_body(url, stop);
        try {
            return parse_server_mods(fetched.body);
        } catch (const Error& e) {
            // Parser errors carry no address, unlike fetch errors, so it is added here before the
            // outer handler puts the prefix in front.
            throw Error(shown_url(fetched.final_url) + u": "_s + e.text());
        }
    } catch (const Error& e) {
        throw Error(prefix + e.text());
    }
}

QString build_download_url(const QString& modlist_url)
{
    const QString text = stripped(modlist_url);
    const qsizetype colon = text.indexOf(u':');
    // Covers a missing colon (-1) and a leading one (0). "host:8080/x" passes with "host" as its
    // scheme and fails at the "//" test below.
    if (colon <= 0 || !valid_scheme(QStringView(text).left(colon)))
        throw Error(u"Mod-Listen-Adresse \"%1\" hat kein Schema (http:// oder https://)"_s.arg(modlist_url));
    const QString scheme = text.left(colon).toLower();
    const QStringView rest = QStringView(text).mid(colon + 1);
    if (!rest.startsWith(u"//"))
        throw Error(u"Mod-Listen-Adresse \"%1\" nennt keinen Server"_s.arg(modlist_url));
    // Starts behind the "//". For "//Host:8080/a?b=1" the scan stops at 11, so netloc is the 9
    // characters "Host:8080"; path and query are dropped.
    qsizetype end = 2;
    while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#')
        ++end;
    const QStringView netloc = rest.mid(2, end - 2);
    if (netloc.isEmpty())
        throw Error(u"Mod-Listen-Adresse \"%1\" nennt keinen Server"_s.arg(modlist_url));
    return scheme + u"://"_s + netloc + u"/mods/{}.zip"_s;
}

} // namespace tillmesh
