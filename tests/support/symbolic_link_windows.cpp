/*
 * Creates the link with CreateSymbolicLinkW on paths with native separators, and returns the
 * system's message on failure.
 */
#include "support/symbolic_link.h"

#include <QDir>

#include <windows.h>

namespace tillmesh::test {

QString make_symbolic_link(const QString& target, const QString& link)
{
    // The API takes the new link first and its target second, the reverse of this function's
    // parameters.
    const std::wstring from = QDir::toNativeSeparators(link).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    if (CreateSymbolicLinkW(from.c_str(), to.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return {};
    // Read at once, before another system call can overwrite it.
    const DWORD error = GetLastError();
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString reason =
        text != nullptr ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error ") + QString::number(error);
    LocalFree(text);
    return reason;
}

} // namespace tillmesh::test
