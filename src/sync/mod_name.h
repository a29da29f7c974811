#pragma once

#include <QString>

namespace tillmesh {

// True when a server mod name can safely become a file name in the mods folder on every platform:
// no "/", "\" or ":", not "." or "..", no character Windows cannot store, no reserved device name.
// A final dot or blank is allowed: the archive's file name ends in ".zip" in any case.
bool is_safe_mod_name(const QString& name);

} // namespace tillmesh
