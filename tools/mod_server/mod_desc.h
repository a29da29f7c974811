#pragma once

#include <QByteArray>
#include <QString>

namespace tillmesh::mod_server {

// What a mod tells about itself in the modDesc.xml at the top of its archive.
struct ModDesc {
    QString author;
    QString version;
    QString title;

    friend bool operator==(const ModDesc&, const ModDesc&) = default;
};

// The fields of a modDesc.xml document: the texts of the root's "author" and "version" children
// and of its "title", which holds one child per language (the English one is taken, else the
// German one, else the first) or plain text. Texts are trimmed. A field the document lacks is
// empty; a document that breaks off keeps what was read before the break.
ModDesc parse_mod_desc(const QByteArray& document);

// The ModDesc of the mod archive at `path` (its "modDesc.xml" entry, stored or deflated); all
// fields empty when the archive has none or cannot be read.
ModDesc read_mod_desc(const QString& path);

} // namespace tillmesh::mod_server
