/*
 * Moves a file or folder by renaming it and falls back to a checked copy only when the rename
 * reports another volume. The copy is written to a part file, flushed, given the source's
 * modification time and put in place; only then is the source removed. Errors raised while copying
 * carry just a reason, and the calling step adds both paths. A process-wide pair of hooks behind a
 * mutex lets a test fail a step or follow the copy.
 */
#include "inventory/safe_move.h"

#include "core/atomic_file.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/free_space.h"
#include "core/megabytes.h"
#include "core/part_name.h"
#include "core/stop_event.h"
#include "inventory/same_volume_rename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

constexpr qint64 COPY_BLOCK = 128 * 1024;

struct Seams {
    std::mutex mutex;
    MoveFault fault;
    MoveObserver observer;
};

Seams& seams()
{
    static Seams instance;
    return instance;
}

// Returns a copy, so the hook runs after the mutex is released. A hook that installed another one
// while the mutex was held would lock it twice.
MoveFault current_fault()
{
    const std::lock_guard lock(seams().mutex);
    return seams().fault;
}

MoveObserver current_observer()
{
    const std::lock_guard lock(seams().mutex);
    return seams().observer;
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

Error move_failure(const QString& from, const QString& to, const QString& reason)
{
    return Error(u"%1 konnte nicht nach %2 verschoben werden: %3"_s.arg(shown(from), shown(to), reason));
}

// Goes through UTF-16, so a name that the local 8-bit code page cannot express still reaches the
// file on Windows.
std::filesystem::path fs_path(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

// Copies the file `from` to `part` and flushes it to disk, keeping the modification time. Throws
// the reason as an Error text (without the paths of the move); `part` may then be left behind.
// Unbuffered, in blocks of the size cp uses: 1 MiB blocks copied measurably slower.
void copy_to_part(const QString& from, const QString& part, const MoveObserver& observer, const std::atomic<bool>* stop)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Error(u"Lesen fehlgeschlagen: "_s + source.errorString());
    // Taken before the first read, as the yardstick for the byte count after the loop.
    const qint64 size = source.size();
    QFile copy(part);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw Error(u"%1 konnte nicht angelegt werden: %2"_s.arg(shown(part), copy.errorString()));

    const auto buffer = std::make_unique<char[]>(COPY_BLOCK);
    qint64 copied = 0;
    for (;;) {
        throw_if_stopped(stop);
        const qint64 got = source.read(buffer.get(), COPY_BLOCK);
        if (got < 0)
            throw Error(u"Lesen fehlgeschlagen: "_s + source.errorString());
        if (got == 0)
            break;
        // A short write is a failure too, not only a negative result.
        if (copy.write(buffer.get(), got) != got)
            throw Error(u"Schreiben nach %1 fehlgeschlagen: %2"_s.arg(shown(part), copy.errorString()));
        copied += got;
        if (observer)
            observer(MoveStep::CopiedBytes, copied);
    }
    // A read of 0 bytes only tells where the file ends now. If it had 300000 bytes at the start
    // and was cut to 200000 meanwhile, copied is 200000 and the move fails before anything is put
    // in place.
    if (copied != size)
        throw Error(u"die Datei hat sich während des Kopierens verändert (%1 statt %2 Bytes)"_s.arg(
            QString::number(copied), QString::number(size)));
    const QString sync_reason = sync_to_disk(copy);
    if (!sync_reason.isEmpty())
        throw Error(u"Schreiben nach %1 fehlgeschlagen: %2"_s.arg(shown(part), sync_reason));
    // close() returns nothing, so a failure while closing can only be seen in error() afterwards.
    copy.close();
    if (copy.error() != QFileDevice::NoError)
        throw Error(u"Schreiben nach %1 fehlgeschlagen: %2"_s.arg(shown(part), copy.errorString()));
    if (observer)
        observer(MoveStep::Flushed, copied);

    // Set after the copy is closed, because a later write would change the time again. The one
    // check below covers both calls: the second runs only when the first left no error.
    std::error_code error;
    const auto time = std::filesystem::last_write_time(fs_path(from), error);
    if (!error)
        std::filesystem::last_write_time(fs_path(part), time, error);
    if (error)
        throw Error(u"Änderungszeit von %1 konnte nicht übernommen werden: %2"_s.arg(
            shown(part), QString::fromLocal8Bit(error.message())));
}

// Free space equal to the file's size is enough. The separate error type lets a caller tell a full
// volume from other failures.
void check_free_space(const QString& from, const QString& to)
{
    const qint64 needed = QFileInfo(from).size();
    const std::optional<qint64> answer = free_disk_space(QFileInfo(to).absolutePath());
    if (!answer)
        return; // unknown: the checked writes still catch a full volume
    const qint64 free = *answer;
    if (free < needed)
        throw MoveSpaceError(u"%1 konnte nicht nach %2 verschoben werden: zu wenig Speicherplatz auf dem "
                             u"Ziellaufwerk (%3 frei, %4 benötigt)"_s.arg(
                                 shown(from), shown(to), format_mb(free) + u" MB"_s, format_mb(needed) + u" MB"_s));
}

void copy_across_volumes(const QString& from, const QString& to, const std::atomic<bool>* stop)
{
    const QString part = part_name(to);
    if (QFileInfo(part).isDir())
        throw move_failure(from, to, u"an der Stelle von %1 steht ein Ordner"_s.arg(shown(part)));
    if (QFileInfo::exists(part) && !QFile::remove(part)) // a copy left by an interrupted move
        throw move_failure(from, to, u"die alte Teilkopie %1 ließ sich nicht löschen"_s.arg(shown(part)));
    // Comes after the old part file is deleted, so that its space counts as free, and before the
    // try block, whose handler would turn a MoveSpaceError into a plain Error.
    check_free_space(from, to);

    const MoveObserver observer = current_observer();
    try {
        copy_to_part(from, part, observer, stop);
        replace_file(part, to, stop);
    } catch (const StopRequested&) {
        // Rethrown unwrapped, so the caller can tell a stop from a failed move.
        QFile::remove(part); // the source stays whole
        throw;
    } catch (const Error& e) {
        QFile::remove(part);
        throw move_failure(from, to, e.text());
    }
    if (observer)
        observer(MoveStep::PutInPlace, QFileInfo(to).size());
    // The target is complete from here on, so a failed removal must not delete it. Both files then
    // exist, and the message says so instead of reporting an ordinary failed move.
    QFile source(from);
    if (!source.remove())
        throw Error(u"%1 wurde nach %2 kopiert, aber das Original konnte nicht gelöscht werden: %3"_s.arg(
            shown(from), shown(to), source.errorString()));
}

} // namespace

QString part_name(const QString& to)
{
    return part_path_for(to);
}

QString remove_entry(const QString& path)
{
    if (const MoveFault fault = current_fault()) {
        const QString reason = fault(path, QString());
        if (!reason.isEmpty())
            return reason;
    }
    // isDir() is also true for a link to a folder. Without the isSymLink() test the contents of
    // the linked folder would be deleted; this way only the link goes.
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively() ? QString() : u"der Ordner ließ sich nicht ganz löschen"_s;
    QFile file(path);
    return file.remove() ? QString() : file.errorString();
}

void move_safely(const QString& from, const QString& to, const std::atomic<bool>* stop)
{
    if (const MoveFault fault = current_fault()) {
        const QString reason = fault(from, to);
        if (!reason.isEmpty())
            throw move_failure(from, to, reason);
    }
    // exists() follows links, so a link whose target is gone reports false. The second test still
    // lets it be moved.
    const QFileInfo source(from);
    if (!source.exists() && !source.isSymLink())
        throw move_failure(from, to, u"die Datei existiert nicht (mehr)"_s);

    const RenameResult renamed = rename_on_same_volume(from, to);
    if (renamed.outcome == RenameOutcome::Done)
        return;
    if (renamed.outcome == RenameOutcome::Failed)
        throw move_failure(from, to, renamed.reason);
    // Only OtherVolume gets this far; a folder that could be renamed has already been moved.
    if (source.isDir() && !source.isSymLink())
        throw move_failure(from, to, u"ein Ordner kann nicht auf ein anderes Laufwerk verschoben werden"_s);
    copy_across_volumes(from, to, stop);
}

void install_move_fault(MoveFault fault)
{
    const std::lock_guard lock(seams().mutex);
    seams().fault = std::move(fault);
}

// A copy across volumes fetches its observer once, before the first block, so one installed later
// is not heard for that copy.
void install_move_observer(MoveObserver observer)
{
    const std::lock_guard lock(seams().mutex);
    seams().observer = std::move(observer);
}

} // namespace tillmesh
