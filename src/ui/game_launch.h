#pragma once

#include "core/settings.h"

class QWidget;

namespace tillmesh {

// Starts the game named by the settings value `game_exe` (UI thread). An empty or non-existing
// path shows the error box t("error") / t("game_not_found"); otherwise the notice
// t("start_game") / t("game_starting") is shown and, once closed, the file is opened with the
// system's default action, detached, without arguments, in the tool's working directory. A
// relative path is taken against the working directory. `owner` (the window, when there is one)
// owns the boxes and whatever the system shows for the start, such as the elevation prompt of a
// game that asks for administrator rights. Throws Error when the system cannot start it (the
// button's handler reports it).
void start_game(const Settings& cfg, QWidget* owner = nullptr);

} // namespace tillmesh
