#pragma once

#include "core/json.h"
#include "core/seam.h"
#include "server/directory.h"

#include <QString>

#include <functional>
#include <memory>

namespace tillmesh {

// Receives the directory once it has been fetched (from the fetching worker).
using DirectoryReceiver = std::function<void(std::shared_ptr<const Json> serverlist)>;

// What the start-up check hands on besides its statuses: the directory it fetched (the one fetch
// of a start, shared with the server list page) and the log box for its failure line.
struct StartupCheckHooks {
    DirectoryReceiver on_directory;
    std::shared_ptr<LogSink> logbox;
};

// The start-up check, run on its worker: fetches the directory at `directory_url` on this thread
// and hands it to `hooks.on_directory` (also when the check fails), names the configured server in
// the sidebar and refreshes the hash cache with progress in the status line, using its own copy of
// the settings from the settings file. Every outcome is a status text; a failure logs
// "Fehler beim Hash: <text>" to `hooks.logbox`, gives "❌ Fehler beim Hash" and prints its text to
// standard output. Never throws.
void run_startup_check(const QString& directory_url = directory_endpoint(), const StartupCheckHooks& hooks = {});

// Starts run_startup_check on a worker thread that does not keep the program alive, and returns.
void init_start(const QString& directory_url = directory_endpoint(), StartupCheckHooks hooks = {});

} // namespace tillmesh
