#pragma once

#include "server/directory.h"

#include <QString>

namespace tillmesh {

// The start-up check, run on its worker: names the configured server in the sidebar (from the
// directory at `directory_url`, fetched on this thread) and refreshes the hash cache with progress
// in the status line, using its own copy of the settings from the settings file. Every outcome
// is a status text; a failure gives "❌ Fehler beim Hash" and its text on standard output. Never
// throws.
void run_startup_check(const QString& directory_url = directory_endpoint());

// Starts run_startup_check on a worker thread that does not keep the program alive, and returns.
void init_start(const QString& directory_url = directory_endpoint());

} // namespace tillmesh
