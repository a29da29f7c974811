#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace tillmesh {

// The settings for the start (load_config). First removes what writes cut short by an earlier run
// left beside the program's files in the working directory (remove_interrupted_writes for the
// settings, the hash cache and the backup's hash cache). When the settings file cannot be read,
// is not JSON or is not a JSON object, shows an error box naming the file and the reason, prints
// the same to standard error and returns nullopt; the file is left untouched.
std::optional<Json> load_settings_for_start();

// The program's entry (a QApplication must exist): loads the settings, sets the dark look and
// Qt's own texts, builds and shows the window, starts the start-up check against
// `directory_url` (its fetch is the start's one directory fetch, handed on to the server list
// page) and runs the event loop. No network request is made before the window is shown. Returns
// the exit code: non-zero when the settings refused the start.
int start();
int start(const QString& directory_url);

} // namespace tillmesh
