#include "inventory/mods_folder.h"

#include "core/error.h"

#include <QDir>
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
    const QStringList names =
        QDir(mods_dir).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::vector<ModArchive> archives;
    archives.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names) {
        if (name.endsWith(u".zip"_s, Qt::CaseSensitive))
            archives.push_back({name, name.chopped(4)});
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
