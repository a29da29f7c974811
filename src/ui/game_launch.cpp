/*
 * Turns the configured game path into a file to open, leaving through the same error box if it is
 * unset or missing.
 */
#include "ui/game_launch.h"

#include "core/text_table.h"
#include "ui/message_box.h"
#include "ui/ui_platform.h"

#include <QDir>
#include <QFileInfo>

namespace tillmesh {

void start_game(const Settings& cfg, QWidget* owner)
{
    // An absent setting becomes an empty string, so one check covers both.
    const QString exe = cfg.text("game_exe").value_or(QString());
    if (exe.isEmpty()) {
        show_box(BoxKind::critical, t(cfg, "error"), t(cfg, "game_not_found"), owner);
        return;
    }
    // QFileInfo ignores the directory when `exe` is already absolute.
    const QFileInfo file(QDir::current(), exe);
    if (!file.exists()) {
        show_box(BoxKind::critical, t(cfg, "error"), t(cfg, "game_not_found"), owner);
        return;
    }
    show_box(BoxKind::information, t(cfg, "start_game"), t(cfg, "game_starting"), owner);
    open_with_default_action(file.absoluteFilePath(), owner);
}

} // namespace tillmesh
