#pragma once

#include "core/settings.h"
#include "sync/sync_run.h"

namespace tillmesh {

// The look at the game before a run's first move or download: the game (settings `game_exe`)
// keeps the archives it has loaded open, so replacing them while it runs fails. When it runs, the
// run logs "Das Spiel läuft: geladene Mods können nicht ersetzt werden, bitte das Spiel beenden"
// and asks whether to go on. Looks and asks at most once per run.
class GameCheck {
public:
    GameCheck(const Settings& cfg, SyncView view) : cfg_(cfg), view_(view) {}

    // True when the run may go on: no game executable is set, the game does not run, or the user
    // said yes. The answer of the first call holds for the run.
    bool go_on();

private:
    const Settings& cfg_;
    SyncView view_;
    bool looked_ = false;
    bool go_on_ = true;
};

} // namespace tillmesh
