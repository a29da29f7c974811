/*
 * Shows the modal box for a kind, or passes the request to an installed hook, which is kept in one
 * mutex-guarded slot.
 */
#include "ui/message_box.h"

#include <QApplication>
#include <QMessageBox>

#include <mutex>

namespace tillmesh {

namespace {

struct BoxHookSlot {
    std::mutex mutex;
    BoxHook hook;
};

BoxHookSlot& box_hook_slot()
{
    static BoxHookSlot slot;
    return slot;
}

} // namespace

bool show_box(BoxKind kind, const QString& title, const QString& text, QWidget* parent)
{
    BoxHook hook;
    {
        // The hook is copied under the lock and called after its release, so a hook may itself
        // call show_box() or install_box_hook() without deadlock.
        std::lock_guard lock(box_hook_slot().mutex);
        hook = box_hook_slot().hook;
    }
    if (hook)
        return hook(kind, title, text);

    if (parent == nullptr)
        parent = QApplication::activeWindow();
    switch (kind) {
    case BoxKind::information:
        QMessageBox::information(parent, title, text);
        return true;
    case BoxKind::warning:
        QMessageBox::warning(parent, title, text);
        return true;
    case BoxKind::critical:
        QMessageBox::critical(parent, title, text);
        return true;
    case BoxKind::question:
        // Anything but Yes, such as closing the box with Escape, counts as No.
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    return false;
}

void install_box_hook(BoxHook hook)
{
    std::lock_guard lock(box_hook_slot().mutex);
    box_hook_slot().hook = std::move(hook);
}

} // namespace tillmesh
