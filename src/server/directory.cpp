/*
 * Fetches the server directory as JSON and finds the display name for the mod list address in the
 * settings. The body is read up to a size limit, decoded by its declared or guessed charset,
 * parsed, and kept only when it is an array. Loading turns a failure into a printed line and an
 * empty array, with which the lookups fall back to another name. The lookups themselves throw when
 * they reach a malformed entry.
 */
#include "server/directory.h"

#include "core/diagnostics.h"
#include "core/error.h"
#include "core/saved_servers.h"
#include "server/http_get.h"

#include <QStringDecoder>

#include <exception>
#include <optional>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

// A directory body beyond this is refused, so that an endless answer cannot fill the memory.
constexpr qint64 MAX_DIRECTORY_SIZE = 64 * 1024 * 1024;
constexpr qint64 DIRECTORY_READ_BUFFER = 4 * 1024 * 1024;

// The charset parameter of a Content-Type header, or nothing.
std::optional<QByteArray> charset_of(const QByteArray& content_type)
{
    const QList<QByteArray> parts = content_type.split(';');
    // Starts at 1 because part 0 is the media type. From `application/json; Charset="utf-8"` the
    // name is compared in lower case and the quotes are dropped, which leaves utf-8. An empty
    // value is passed over.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

// The encoding of a JSON text without a declared charset: a BOM, else the pattern of null bytes
// in the first four bytes, else UTF-8.
QStringConverter::Encoding guessed_encoding(const QByteArray& body)
{
    const auto at = [&](qsizetype i) { return i < body.size() ? static_cast<unsigned char>(body[i]) : 0x100u; };
    if (body.startsWith("\xEF\xBB\xBF"))
        return QStringConverter::Utf8;
    // The length must be given: read as a C string this mark would end at its first null byte, and
    // an empty prefix matches every body.
    if (body.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)))
        return QStringConverter::Utf32BE;
    // Must be tested before the UTF-16LE mark, which is the first half of this one.
    if (body.startsWith(QByteArray("\xFF\xFE\x00\x00", 4)))
        return QStringConverter::Utf32LE;
    if (body.startsWith("\xFE\xFF"))
        return QStringConverter::Utf16BE;
    if (body.startsWith("\xFF\xFE"))
        return QStringConverter::Utf16LE;
    // JSON begins with an ASCII character, so the null bytes show the width and byte order. "[{"
    // is 5B 00 7B 00 in UTF-16LE and 00 5B 00 7B in UTF-16BE, while "[" alone is 5B 00 00 00 in
    // UTF-32LE. Shorter bodies count as UTF-8.
    if (body.size() >= 4) {
        const bool n0 = at(0) == 0, n1 = at(1) == 0, n2 = at(2) == 0, n3 = at(3) == 0;
        if (n0 && n1 && n2 && !n3)
            return QStringConverter::Utf32BE;
        if (!n0 && n1 && n2 && n3)
            return QStringConverter::Utf32LE;
        if (n0 && !n1 && n2 && !n3)
            return QStringConverter::Utf16BE;
        if (!n0 && n1 && !n2 && n3)
            return QStringConverter::Utf16LE;
    }
    return QStringConverter::Utf8;
}

QString decoded(const QByteArray& body, const QByteArray& content_type)
{
    // A declared charset wins over a byte order mark, and an unknown one is an error, not a reason
    // to guess.
    if (const std::optional<QByteArray> charset = charset_of(content_type)) {
        QStringDecoder decoder(charset->constData());
        if (!decoder.isValid())
            throw Error(u"unbekannter Zeichensatz \"%1\""_s.arg(QString::fromLatin1(*charset)));
        return decoder.decode(body);
    }
    QStringDecoder decoder(guessed_encoding(body));
    return decoder.decode(body);
}

} // namespace

// The host is fixed at build time; the macro must expand to a string literal.
QString directory_endpoint()
{
    return u"https://"_s + QStringLiteral(TILLMESH_DIRECTORY_HOST) + u"/api/tillmesh.php"_s;
}

Json load_serverlist()
{
    return load_serverlist(directory_endpoint());
}

Json load_serverlist(const QString& endpoint)
{
    try {
        HttpGet get(requestable_url(endpoint), time_limits().directory, DIRECTORY_READ_BUFFER);
        get.wait_for_headers();
        // Another status that gets this far means an empty directory, without a printed line.
        if (get.status() != 200)
            return Json::array();
        const QByteArray body = get.read_all(
            MAX_DIRECTORY_SIZE, u"die Serverliste ist größer als %1 MB"_s.arg(MAX_DIRECTORY_SIZE / 1024 / 1024));
        // A decoding error names only the charset, so the address is added here.
        const QString text = [&] {
            try {
                return decoded(body, get.raw_header("Content-Type"));
            } catch (const Error& e) {
                throw Error(shown_url(get.final_url()) + u": "_s + e.text());
            }
        }();
        Json value;
        try {
            value = Json::parse(text.toStdString());
        } catch (const std::exception& e) {
            throw Error(shown_url(get.final_url()) + u": ungültiges JSON: "_s + QString::fromUtf8(e.what()));
        }
        if (!value.is_array())
            return Json::array();
        return value;
    } catch (const std::exception& e) {
        print_stdout_line(u"API Fehler: "_s + error_text(e));
        return Json::array();
    }
}

namespace {

// The directory's name for the settings' address, or nothing.
std::optional<QString> directory_name(const Json& serverlist, const Json& cfg)
{
    // A missing address counts as null on both sides of the comparison. contains() comes first
    // because operator[] on a const object must not be given an absent key.
    const Json wanted = cfg.is_object() && cfg.contains("modlist_url") ? cfg["modlist_url"] : Json();
    if (!serverlist.is_array())
        return std::nullopt;
    // The search ends at the first match with a text name, so a malformed entry throws only when
    // it stands before that match.
    for (const Json& entry : serverlist) {
        if (!entry.is_object())
            throw Error(u"Serverliste: ein Eintrag ist kein JSON-Objekt"_s);
        const Json url = entry.contains("modlist_url") ? entry["modlist_url"] : Json();
        if (url != wanted)
            continue;
        const auto name = entry.find("name");
        if (name == entry.end())
            throw Error(u"Serverliste: der Eintrag zur Mod-Liste hat keinen Namen"_s);
        if (!name->is_string())
            continue; // a name that is not text names nothing: the search goes on
        return QString::fromStdString(name->get<std::string>());
    }
    return std::nullopt;
}

} // namespace

QString lookup_server_name(const Json& serverlist, const Json& cfg)
{
    return directory_name(serverlist, cfg).value_or(u"Manueller Server"_s);
}

QString sidebar_server_name(const Json& serverlist, const Json& cfg)
{
    // The directory comes first, so a saved name is shown only when the directory gives none for
    // this address.
    if (std::optional<QString> name = directory_name(serverlist, cfg))
        return *name;
    const auto url = cfg.is_object() ? cfg.find("modlist_url") : cfg.end();
    // is_object() is tested again before url is used, since for other settings url is just the end
    // iterator.
    if (cfg.is_object() && url != cfg.end() && url->is_string()) {
        const QString saved = saved_server_name_in_file(QString::fromStdString(url->get_ref<const std::string&>()));
        if (!saved.isEmpty())
            return saved;
    }
    return u"Manueller Server"_s;
}

} // namespace tillmesh
