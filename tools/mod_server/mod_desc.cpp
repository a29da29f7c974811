/*
 * Pulls author, version and title out of a mod archive in one forward pass over its XML.
 * read_mod_desc fetches the document through read_zip_entry and hands it to parse_mod_desc, which
 * walks the root's children and leaves the title to read_title. They share one reader, so each
 * branch must consume its element up to the end tag before the next step.
 */
#include "mod_desc.h"

#include "zip_entry.h"

#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace tillmesh::mod_server {

namespace {

// The title element's text: one child per language, or plain text.
QString read_title(QXmlStreamReader& xml)
{
    QString plain;
    QString english;
    QString german;
    QString first;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // readElementText below consumes each child's own end tag, so an end tag seen here is the
        // title's.
        if (token == QXmlStreamReader::EndElement)
            break;
        if (token == QXmlStreamReader::Characters)
            plain += xml.text();
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString language = xml.name().toString();
        const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        if (language == u"en"_s && english.isEmpty())
            english = text;
        else if (language == u"de"_s && german.isEmpty())
            german = text;
        // Holds the first child text that is not empty, in any language: with only an empty "fr"
        // and then "it", the Italian text is taken.
        if (first.isEmpty())
            first = text;
    }
    for (const QString& candidate : {english, german, first})
        if (!candidate.isEmpty())
            return candidate;
    return plain.trimmed();
}

} // namespace

ModDesc parse_mod_desc(const QByteArray& document)
{
    ModDesc desc;
    QXmlStreamReader xml(document);
    // Enters the root element, whatever its name. An empty or unreadable document has none and
    // gives empty fields.
    if (!xml.readNextStartElement())
        return desc;
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (name == u"author"_s)
            desc.author = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        else if (name == u"version"_s)
            desc.version = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        else if (name == u"title"_s)
            desc.title = read_title(xml);
        else
            xml.skipCurrentElement();
    }
    return desc;
}

ModDesc read_mod_desc(const QString& path)
{
    const std::optional<QByteArray> document = read_zip_entry(path, u"modDesc.xml"_s);
    return document ? parse_mod_desc(*document) : ModDesc{};
}

} // namespace tillmesh::mod_server
