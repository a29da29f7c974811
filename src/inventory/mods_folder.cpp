#include "inventory/mods_folder.h"

#include "core/error.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tillmesh {

std::vector<ModArchive> list_archives(const QString& mods_dir)
{
    const QFileInfo info(mods_dir);
    if (!info.exists())
        throw Error(u"Mods-Ordner %1 existiert nicht"_s.arg(QDir::toNativeSeparators(mods_dir)));
    if (!info.isDir())
        throw Error(u"Mods-Ordner %1 ist kein Ordner"_s.arg(QDir::toNativeSeparators(mods_dir)));
    if (!info.isReadable())
        throw Error(u"Mods-Ordner %1 kann nicht gelesen werden: keine Leseberechtigung"_s.arg(
            QDir::toNativeSeparators(mods_dir)));
    // Files and folders alike (a folder named "x.zip" counts), hidden and system entries (".zip",
    // broken links) included, in the file system's own order. The name test is done here, case
    // sensitive, since name filters ignore case on Windows.
    // The iterator itself, without entryList's list of QFileInfo: a third less time for a large folder.
    QDirIterator entries(mods_dir, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    std::vector<ModArchive> archives;
    while (entries.hasNext()) {
        entries.next();
        QString name = entries.fileName();
        if (name.endsWith(u".zip"_s, Qt::CaseSensitive)) {
            QString mod_name = name.chopped(4);
            archives.push_back({std::move(name), std::move(mod_name)});
        }
    }
    return archives;
}

QString mods_folder(const QString& ls25_folder)
{
    if (ls25_folder.isEmpty())
        return u"mods"_s;
    return archive_path(ls25_folder, u"mods"_s);
}

QString archive_path(const QString& mods_dir, const QString& file_name)
{
    return QDir::toNativeSeparators(QDir(mods_dir).filePath(file_name));
}

} // namespace tillmesh
