#pragma once

// The few things that differ between Windows and the other systems and that Qt does not hide.
// Everything platform-specific of the logic stays in this header and its source files.

namespace tillmesh {

// Text files end their lines with CR LF on Windows, LF elsewhere.
#ifdef _WIN32
inline constexpr bool windows_line_ends = true;
#else
inline constexpr bool windows_line_ends = false;
#endif

} // namespace tillmesh
