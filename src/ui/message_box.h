#pragma once

// The program's modal message boxes. Every box goes through here so that tests can replace the
// box with a recorder (a modal box would block a test).

#include <QString>

#include <functional>

class QWidget;

namespace tillmesh {

enum class BoxKind { information, warning, critical, question };

// Shows a modal box on the UI thread and returns when the user has closed it. For a question the
// box has the buttons Yes and No and the result is true for Yes; for the other kinds it is true.
// `parent` defaults to the active window.
bool show_box(BoxKind kind, const QString& title, const QString& text, QWidget* parent = nullptr);

// Replaces every box by `hook` (tests); an empty hook restores the real boxes.
using BoxHook = std::function<bool(BoxKind kind, const QString& title, const QString& text)>;
void install_box_hook(BoxHook hook);

} // namespace tillmesh
