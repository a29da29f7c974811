#include "mod_list_document.h"

#include "core/error.h"
#include "inventory/mod_hash.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamWriter>

using namespace Qt::StringLiterals;

namespace tillmesh::mod_server {

QList<ListedMod> mods_of_folder(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        throw Error(u"Ordner %1 nicht gefunden."_s.arg(folder));
    QList<ListedMod> mods;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString file_name = entry.fileName();
        if (!file_name.endsWith(u".zip"_s) || file_name.size() <= 4)
            continue;
        mods.append({file_name.chopped(4), giants_md5(entry.filePath())});
    }
    return mods;
}

QByteArray mod_list_document(const QList<ListedMod>& mods)
{
    QByteArray document;
    QXmlStreamWriter xml(&document);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(u"server"_s);
    xml.writeStartElement(u"mods"_s);
    for (const auto& [name, hash] : mods) {
        xml.writeEmptyElement(u"Mod"_s);
        xml.writeAttribute(u"name"_s, name);
        xml.writeAttribute(u"hash"_s, hash);
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return document;
}

} // namespace tillmesh::mod_server
