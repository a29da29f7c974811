#pragma once

// The window's look: a dark appearance with a blue accent (Fusion, a dark palette and one style
// sheet). Frames take their shade from their nesting depth, like the toolkit look the program
// keeps: depth 1 for a frame on the window, 2 for a frame inside one, and so on.

#include <QFont>
#include <QString>
#include <QStringList>

class QApplication;
class QFrame;

namespace tillmesh {

inline constexpr const char* WINDOW_COLOR = "#242424";
inline constexpr const char* FRAME_COLOR = "#2b2b2b";       // frames on the window
inline constexpr const char* INNER_FRAME_COLOR = "#333333"; // frames inside a frame
inline constexpr const char* TEXT_COLOR = "#dce4ee";
inline constexpr const char* ACCENT_COLOR = "#1f6aa5";
inline constexpr const char* ACCENT_HOVER_COLOR = "#144870";
inline constexpr const char* STOP_COLOR = "#aa2222";
inline constexpr const char* STOP_HOVER_COLOR = "#cc3333";

// Fusion style, the dark palette, the style sheet and the default font. Call once, before the
// window is built.
void apply_dark_theme(QApplication& app);

// Marks `frame` as a frame of nesting depth `depth` (1 or more) with rounded corners, or with
// square corners when `rounded` is false. A depth of 0 makes it transparent.
void set_frame_depth(QFrame* frame, int depth, bool rounded = true);

// `family` followed by the emoji fonts, so that emoji in texts show.
QStringList with_emoji(const QString& family);

// A font of `pixel_size` pixels with emoji fallback, e.g. sized_font(u"Arial"_s, 24, true) for a
// bold 24-pixel heading.
QFont sized_font(const QString& family, int pixel_size, bool bold);

} // namespace tillmesh
