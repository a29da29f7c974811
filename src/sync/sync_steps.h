#pragma once

#include "sync/sync_run.h"

namespace tillmesh {

// A sync run without lowering stop_event first: `sync` lowers the flag and then runs these
// steps; `start_sync` lowers it on the caller's thread when Start is pressed, so that a Stop
// pressed before the worker has begun is not lost.
void run_sync_steps(Settings& cfg, SyncView view);

} // namespace tillmesh
