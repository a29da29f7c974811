#pragma once

#include <QString>

namespace tillmesh {

// True when a server mod name can safely become a file name in the mods folder on every platform:
// no "/", "\" or ":", not "." or "..", no character Windows cannot store, no reserved device name,
// not ending in a dot or a blank.
bool is_safe_mod_name(const QString& name);

} // namespace tillmesh
