#pragma once

#include <QString>

#include <stdexcept>

namespace tillmesh {

// A failure with a message a user can read: what failed, on which file or address, and why.
// It travels up to the root of its thread or event handler, which shows it.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

// The readable text of any exception caught at the root of a thread or handler.
inline QString error_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace tillmesh
