/*
 * Compares the configured game executable with the image paths of running processes and, on a
 * match, leaves it to the user whether the run goes on. The first go_on call stores its outcome,
 * which later calls return without looking again. Matching works on normalised path text, so both
 * sides pass through the same clean-up first.
 */
#include "sync/game_check.h"

#include "core/text_table.h"
#include "sync/running_programs.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

QString comparable(const QString& path)
{
    return QDir::cleanPath(QString(path).replace(u'\\', u'/'));
}

bool game_runs(const QString& game_exe)
{
    // The image paths the system hands out have their links resolved.
    const QString canonical = QFileInfo(game_exe).canonicalFilePath();
    for (const QString& image : running_program_paths()) {
        // The canonical path is empty when the file does not exist; then only the path as set is
        // compared.
        if (is_game_image(game_exe, image) || (!canonical.isEmpty() && is_game_image(canonical, image)))
            return true;
    }
    return false;
}

} // namespace

bool is_game_image(const QString& game_exe, const QString& image)
{
    const QString exe = comparable(game_exe);
    const QString running = comparable(image);
    if (exe.isEmpty() || running.isEmpty())
        return false;
    if (running.compare(exe, Qt::CaseInsensitive) == 0)
        return true;
    const qsizetype slash = exe.lastIndexOf(u'/');
    if (slash < 0)
        return false;
    // The slash stays in the prefix, so "C:/Game/" does not match "C:/Game2/a.exe".
    const QString folder = exe.left(slash + 1);
    QString base = exe.mid(slash + 1);
    // A leading dot is no extension: cutting there would leave an empty base, which every name
    // begins with.
    if (const qsizetype dot = base.lastIndexOf(u'.'); dot > 0)
        base.truncate(dot);
    const QString running_name = running.mid(running.lastIndexOf(u'/') + 1);
    // With "C:/G/Farm.exe", "C:/G/x64/FarmTool.exe" matches: folder "C:/G/", base "Farm".
    return running.startsWith(folder, Qt::CaseInsensitive) && running_name.startsWith(base, Qt::CaseInsensitive);
}

bool GameCheck::go_on()
{
    if (looked_)
        return go_on_;
    looked_ = true;
    const QString game_exe = cfg_.text("game_exe").value_or(QString());
    if (game_exe.trimmed().isEmpty() || !game_runs(game_exe))
        return go_on_ = true;
    log(view_.gui, u"Das Spiel läuft: geladene Mods können nicht ersetzt werden, bitte das Spiel beenden"_s);
    go_on_ = view_.question.ask(t(cfg_, "game_running_title"), t(cfg_, "game_running_question"));
    return go_on_;
}

} // namespace tillmesh
