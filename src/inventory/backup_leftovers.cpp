#include "inventory/backup_leftovers.h"

#include "core/error.h"
#include "inventory/safe_move.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <utility>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

const QString PARKED_MARK = u".tillmesh-alt-"_s;
const QString SWAP_MARK = u".tillmesh-swap"_s;

bool entry_exists(const QString& path)
{
    // exists() follows links and is false for a broken one, which still occupies the name; hence
    // the second test.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

void report(LogSink& gui, const QString& reason)
{
    log(gui, u"Backup aufräumen: "_s + reason);
}

void remove_or_report(const QString& path, LogSink& gui)
{
    const QString reason = remove_entry(path);
    if (!reason.isEmpty())
        report(gui, u"%1 konnte nicht gelöscht werden: %2"_s.arg(QDir::toNativeSeparators(path), reason));
}

bool move_or_report(const QString& from, const QString& to, LogSink& gui)
{
    try {
        move_safely(from, to);
        return true;
    } catch (const Error& e) {
        report(gui, e.text());
        return false;
    }
}

// True when both are plain files with the same bytes.
bool same_content(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (!QFileInfo(a).isFile() || !QFileInfo(b).isFile() || first.size() != second.size())
        return false;
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 BLOCK = 1024 * 1024;
    for (;;) {
        const QByteArray x = first.read(BLOCK);
        const QByteArray y = second.read(BLOCK);
        if (x != y)
            return false;
        if (x.isEmpty())
            return first.error() == QFileDevice::NoError && second.error() == QFileDevice::NoError;
    }
}

void settle_swap(const QString& swap, const QString& archive, const QString& mods_archive, LogSink& gui)
{
    if (entry_exists(archive) && entry_exists(mods_archive)) {
        // A copy across volumes that was put in place but whose source was not yet removed: in the
        // swap's second move the outdated archive stands in the mods folder and, copied, in the
        // backup; in its third the wanted one stands as swap copy and, copied, in the mods folder.
        // The copy goes and the source stays; then the swap is undone as below.
        if (same_content(archive, mods_archive))
            remove_or_report(archive, gui);
        else if (same_content(swap, mods_archive))
            remove_or_report(mods_archive, gui);
        else
            return; // not left by a swap of ours: kept as it is
    }
    if (!entry_exists(archive)) {
        move_or_report(swap, archive, gui);
        return;
    }
    if (entry_exists(mods_archive))
        return; // a copy that could not be removed: kept, reported
    if (move_or_report(archive, mods_archive, gui))
        move_or_report(swap, archive, gui);
}

// `parked` must hold at least one copy, since last() needs an entry; the caller creates a map only
// when inserting into it.
void settle_parked(const QString& archive, const QMap<int, QString>& parked, LogSink& gui)
{
    QMap<int, QString> rest = parked;
    if (!entry_exists(archive)) {
        const QString newest = rest.last();
        rest.remove(rest.lastKey());
        if (!move_or_report(newest, archive, gui))
            return; // keep the others too while nothing stands in place
    }
    for (const QString& copy : std::as_const(rest))
        remove_or_report(copy, gui);
}

} // namespace

QString parking_name(const QString& path)
{
    for (int n = 1;; ++n) {
        const QString candidate = path % PARKED_MARK % QString::number(n);
        if (!entry_exists(candidate))
            return candidate;
    }
}

QString swap_name(const QString& path)
{
    return path + SWAP_MARK;
}

void clean_backup_leftovers(const QString& mods_dir, LogSink& gui)
{
    const QDir backup(QDir(mods_dir).filePath(u"_backup"_s));
    if (!QFileInfo(backup.path()).isDir())
        return;
    // For "a.zip.tillmesh-alt-12" the groups are "a.zip" and "12". At most nine digits keep the
    // number within an int, and barring a leading zero keeps "1" and "01" from landing on the same
    // key.
    static const QRegularExpression parked_pattern(u"^(.*\\.zip)"_s + QRegularExpression::escape(PARKED_MARK)
                                                   + u"([1-9][0-9]{0,8})$"_s);

    // Integer keys sort 10 after 9, which text keys would not, and settle_parked relies on the
    // last key being the highest.
    QMap<QString, QMap<int, QString>> parked; // archive name to its parked copies by number
    QStringList swaps;
    // Hidden and System also bring in entries a plain listing omits, broken links among them on
    // Unix.
    const QStringList names = backup.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = backup.filePath(name);
        if (name.endsWith(u".zip.part"_s)) {
            if (!QFileInfo(path).isDir())
                remove_or_report(path, gui);
        } else if (name.endsWith(u".zip"_s + SWAP_MARK)) {
            swaps.append(name.chopped(SWAP_MARK.size()));
        } else if (const QRegularExpressionMatch match = parked_pattern.match(name); match.hasMatch()) {
            parked[match.captured(1)].insert(match.captured(2).toInt(), path);
        }
    }
    // Swaps go before parked copies: a swap copy put back fills the archive's name, and the parked
    // ones are then deleted. In the reverse order a parked copy could take that name first and
    // block the swap copy's return.
    for (const QString& archive : std::as_const(swaps))
        settle_swap(backup.filePath(swap_name(archive)), backup.filePath(archive), QDir(mods_dir).filePath(archive),
                    gui);
    for (auto it = parked.cbegin(); it != parked.cend(); ++it)
        settle_parked(backup.filePath(it.key()), it.value(), gui);
}

} // namespace tillmesh
