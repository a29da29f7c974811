#pragma once

#include <QString>

namespace tillmesh {

// The form of `path` to hand to a Win32 file function: backslashes only and, for an absolute path
// too long for the classic 260-character limit, the extended-length form ("\\?\C:\..." or
// "\\?\UNC\server\share\..."), with "." and ".." resolved first because the system takes such a
// path literally. Shorter and relative paths keep their plain form (the system resolves those
// itself); a path already in device form ("\\?\", "\\.\") is left alone. Qt's own file classes do
// the same internally; this is for the calls that bypass Qt. Pure text work, so it is the same on
// every system.
QString extended_length_path(const QString& path);

} // namespace tillmesh
