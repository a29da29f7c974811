#include "inventory/backup.h"

#include "core/error.h"
#include "inventory/mods_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tillmesh {

const QSet<QString> PROTECTED_MODS = {QString()};

namespace {

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// True when something (a file, a folder or a link, even a broken one) stands at `path`.
bool entry_exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Moves the entry at `from` to the free name `to`, a file or a whole folder. Returns an empty
// text on success, otherwise the reason.
QString move_entry(const QString& from, const QString& to)
{
    if (QFileInfo(from).isDir() && !QFileInfo(from).isSymLink())
        return QDir().rename(from, to) ? QString() : u"Umbenennen fehlgeschlagen"_s;
    QFile file(from);
    return file.rename(to) ? QString() : file.errorString();
}

bool remove_entry(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

// A free name beside `path` to park an older copy under while the new one moves in.
QString parking_name(const QString& path)
{
    for (int n = 1;; ++n) {
        const QString candidate = path % u".tillmesh-alt-"_s % QString::number(n);
        if (!entry_exists(candidate))
            return candidate;
    }
}

// Moves `from` to `to`, replacing what stands at `to`. The older copy is parked first and only
// deleted once the new one is in place; a failed move puts it back, so no archive is lost.
void move_replacing(const QString& from, const QString& to)
{
    if (!entry_exists(from))
        throw Error(u"%1 konnte nicht ins Backup verschoben werden: die Datei existiert nicht (mehr)"_s.arg(
            shown(from)));
    if (!entry_exists(to)) {
        const QString reason = move_entry(from, to);
        if (!reason.isEmpty())
            throw Error(u"%1 konnte nicht nach %2 verschoben werden: %3"_s.arg(shown(from), shown(to), reason));
        return;
    }
    const QString parked = parking_name(to);
    QString reason = move_entry(to, parked);
    if (!reason.isEmpty())
        throw Error(u"Ältere Kopie %1 im Backup konnte nicht ersetzt werden: %2"_s.arg(shown(to), reason));
    reason = move_entry(from, to);
    if (!reason.isEmpty()) {
        const QString restore_reason = move_entry(parked, to);
        if (!restore_reason.isEmpty())
            throw Error(u"%1 konnte nicht nach %2 verschoben werden: %3; die ältere Kopie liegt "
                        u"jetzt unter %4"_s.arg(shown(from), shown(to), reason, shown(parked)));
        throw Error(u"%1 konnte nicht nach %2 verschoben werden: %3"_s.arg(shown(from), shown(to), reason));
    }
    if (!remove_entry(parked))
        throw Error(u"%1 wurde ins Backup verschoben, aber die ältere Kopie %2 konnte nicht gelöscht "
                    u"werden"_s.arg(shown(from), shown(parked)));
}

} // namespace

QStringList find_unused(const QString& mods_dir, const ServerModList& server_mods, LogSink& gui)
{
    QStringList unused;
    for (const ModArchive& archive : list_archives(mods_dir)) {
        if (PROTECTED_MODS.contains(archive.mod_name)) {
            log(gui, archive.mod_name + u": geschützt"_s);
            continue;
        }
        if (!server_mods.contains(archive.mod_name))
            unused.append(archive.file_name);
    }
    return unused;
}

void backup_unused(const QString& mods_dir, const QStringList& files, LogSink& gui)
{
    const QString backup_dir = QDir(mods_dir).filePath(u"_backup"_s);
    if (!QDir().mkpath(backup_dir) || !QFileInfo(backup_dir).isDir()) {
        const QString reason = entry_exists(backup_dir) && !QFileInfo(backup_dir).isDir()
            ? u"an seiner Stelle steht eine Datei"_s
            : u"der Ordner konnte nicht erstellt werden"_s;
        throw Error(u"Backup-Ordner %1 konnte nicht angelegt werden: %2"_s.arg(shown(backup_dir), reason));
    }
    for (const QString& file : files) {
        move_replacing(QDir(mods_dir).filePath(file), QDir(backup_dir).filePath(file));
        log(gui, file + u": → Backup"_s);
    }
}

} // namespace tillmesh
