#pragma once

// The window's platform differences: how a file is opened with the system's default action, how
// the process ends without running any clean-up, and what a second start needs.

#include <QString>

class QWidget;

namespace tillmesh {

// Opens the file at the absolute path `path` with the system's default action (for a program:
// runs it), detached, without arguments, in the tool's working directory, without waiting.
// Throws Error with the system's reason when the system refuses (on Windows also when the user
// cancels the elevation prompt of a program that asks for administrator rights). On Windows the
// window of `owner` (when given and shown as a native window) owns that prompt, so it comes up in
// front of the tool instead of behind it or only in the taskbar.
void open_with_default_action(const QString& path, QWidget* owner = nullptr);

// Writes out whatever the standard streams still buffer, then ends the process with `code` at
// once: no static destructor, no atexit handler and, on Windows, no DLL or plugin detach code runs
// (TerminateProcess on the process itself; ExitProcess would run them under live worker threads
// and can hang or crash there). Every file the program writes is replaced atomically, so a write
// cut short leaves the previous complete file.
[[noreturn]] void end_process_now(int code);

// Lets the process `pid` bring its window to the foreground (Windows: AllowSetForegroundWindow,
// which only the foreground process may grant); nothing elsewhere.
void allow_to_come_to_front(qint64 pid);

// The colour emoji font of the platform, taken after the text font for the glyphs it lacks:
// "Segoe UI Emoji" on Windows, "Noto Color Emoji" elsewhere. Only the platform's own: Windows'
// font engines read Noto's bitmap emoji (CBDT) with metrics hundreds of times too large, which
// blew the window up to 65535 pixels where that font was installed (seen under Wine).
QString emoji_font_family();

// Hands everything the standard streams (C and C++) buffer to the system. Before starting another
// process and before end_process_now, so no text is lost or written twice.
void flush_standard_streams();

} // namespace tillmesh
