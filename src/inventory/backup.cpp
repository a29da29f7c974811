#include "inventory/backup.h"

#include "core/error.h"
#include "core/stop_event.h"
#include "inventory/backup_cache.h"
#include "inventory/backup_leftovers.h"
#include "inventory/mods_folder.h"
#include "inventory/safe_move.h"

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

// Moves `from` to `to`, replacing the file at `to`. The older copy is parked first and only
// deleted once the new one is in place; a failed move puts it back, so no archive is lost.
// Returns a warning when the parked copy could not be deleted (the move itself succeeded).
QString move_replacing(const QString& from, const QString& to, const std::atomic<bool>* stop)
{
    if (!entry_exists(from))
        throw Error(
            u"%1 konnte nicht ins Backup verschoben werden: die Datei existiert nicht (mehr)"_s.arg(shown(from)));
    if (!entry_exists(to)) {
        move_safely(from, to, stop);
        return QString();
    }
    const QString parked = parking_name(to);
    try {
        move_safely(to, parked);
    } catch (const Error& e) {
        throw Error(u"Ältere Kopie %1 im Backup konnte nicht ersetzt werden: %2"_s.arg(shown(to), e.text()));
    }
    try {
        move_safely(from, to, stop);
    } catch (const StopRequested&) {
        try {
            move_safely(parked, to);
        } catch (const Error& e) {
            throw Error(u"Stop: die ältere Kopie liegt jetzt unter %1 (%2)"_s.arg(shown(parked), e.text()));
        }
        throw;
    } catch (const Error& e) {
        try {
            move_safely(parked, to);
        } catch (const Error&) {
            throw Error(u"%1; die ältere Kopie liegt jetzt unter %2"_s.arg(e.text(), shown(parked)));
        }
        throw;
    }
    const QString reason = remove_entry(parked);
    if (reason.isEmpty())
        return QString();
    return u"ältere Kopie %1 konnte nicht gelöscht werden (%2); sie wird beim nächsten Backup "
           u"entfernt"_s.arg(shown(parked), reason);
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

qsizetype backup_unused(const QString& mods_dir, const QStringList& files, LogSink& gui, const std::atomic<bool>* stop)
{
    const QString backup_dir = QDir(mods_dir).filePath(u"_backup"_s);
    if (!QDir().mkpath(backup_dir) || !QFileInfo(backup_dir).isDir()) {
        const QString reason = entry_exists(backup_dir) && !QFileInfo(backup_dir).isDir()
            ? u"an seiner Stelle steht eine Datei"_s
            : u"der Ordner konnte nicht erstellt werden"_s;
        throw Error(u"Backup-Ordner %1 konnte nicht angelegt werden: %2"_s.arg(shown(backup_dir), reason));
    }
    clean_backup_leftovers(mods_dir, gui);
    QStringList moved;
    // Also after a failing move, for the archives moved before it.
    const auto carry_hashes = [&] {
        try {
            carry_hashes_into_backup(backup_dir, moved);
        } catch (const Error&) {
            // Only a saving: without it the archives are hashed when a restore first asks for them.
        }
    };
    for (const QString& file : files) {
        if (stop != nullptr && stop->load())
            break; // the caller sees the flag too
        const QString target = QDir(backup_dir).filePath(file);
        if (QFileInfo(target).isDir() && !QFileInfo(target).isSymLink()) {
            // Never replaced: a folder may hold anything of the player's.
            log(gui, file + u": nicht ins Backup verschoben, dort liegt ein Ordner gleichen Namens"_s);
            continue;
        }
        QString warning;
        try {
            warning = move_replacing(QDir(mods_dir).filePath(file), target, stop);
        } catch (const StopRequested&) {
            break; // undone: this archive stays in the mods folder
        } catch (const Error&) {
            carry_hashes();
            throw;
        }
        log(gui, file + u": → Backup"_s);
        if (!warning.isEmpty())
            log(gui, file + u": Warnung: "_s + warning);
        moved.append(file);
    }
    carry_hashes();
    return moved.size();
}

} // namespace tillmesh
