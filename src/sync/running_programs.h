#pragma once

// Which programs run on this machine, for the sync run's look at the game before it replaces
// archives the game may hold open.

#include <QString>

#include <vector>

namespace tillmesh {

// The image paths of the running processes that this user may look at. Windows: every process
// of the system's list whose image name the system hands out (QueryFullProcessImageNameW).
// POSIX: the targets of /proc/<pid>/exe (Linux); empty where the system has no /proc.
std::vector<QString> running_program_paths();

// Whether the running image `image` is the game started by `game_exe` (both absolute paths, with
// either separator): the executable itself, or a program in its folder or below whose name begins
// with the executable's base name (the launcher "FarmingSimulator2025.exe" starts
// "x64\FarmingSimulator2025Game.exe"). Letter case does not count.
bool is_game_image(const QString& game_exe, const QString& image);

} // namespace tillmesh
