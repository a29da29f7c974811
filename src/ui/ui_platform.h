#pragma once

// The window's one platform difference: how a file is opened with the system's default action.

#include <QString>

namespace tillmesh {

// Opens the file at the absolute path `path` with the system's default action (for a program:
// runs it), detached, without arguments, in the tool's working directory, without waiting.
// Throws Error when the system refuses.
void open_with_default_action(const QString& path);

} // namespace tillmesh
