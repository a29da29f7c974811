#pragma once

namespace tillmesh {

// Replaces the running program with a new instance of the same executable: starts it detached,
// in the same working directory (so it reads the same settings and hash cache files) and with the
// same arguments, then ends this process at once, without clean-up and without waiting for
// workers. Throws Error, and the program goes on, when the new instance cannot be started.
//
// Files are safe across the cut: every write replaces its file atomically (QSaveFile), so a
// write cut short leaves the previous complete file. Settings are written only on the UI thread,
// which is the thread running this, so no settings write is ever in flight here. A hash cache
// write of a worker may be; on Linux its temporary file has no name until the final rename, on
// Windows it is "mod_hash_cache.json.XXXXXX" and may stay behind. Such a file trips nothing:
// the program reads only the exact file names, and every write picks a new random temporary name.
// It is not deleted here, as a user's own "tillmesh_config.json.backup" would match the same
// pattern.
void restart_app();

} // namespace tillmesh
