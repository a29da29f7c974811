#pragma once

// The error report of the window: an error that no handler catches in a UI event handler (a
// failing settings write, a failing game launch) is shown in an error box and printed to standard
// error, and the window goes on.

#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace tillmesh {

// Shows `text` in a modal error box titled "Fehler" and prints it to standard error. UI thread.
void report_error(const QString& text);
void report_error(const std::exception& error);

// Wraps a UI event handler: an exception escaping `handler` goes to report_error.
// Usage: connect(button, &QPushButton::clicked, this, guarded([this] { save(); }));
template <typename Handler>
std::function<void()> guarded(Handler handler)
{
    return [handler = std::move(handler)]() mutable {
        try {
            handler();
        } catch (const std::exception& error) {
            report_error(error);
        } catch (...) {
            report_error(QStringLiteral("Unbekannter Fehler"));
        }
    };
}

} // namespace tillmesh
