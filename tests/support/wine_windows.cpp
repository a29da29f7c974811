/*
 * Looks for the wine_get_version export in the ntdll already loaded in the process; without it the
 * result is empty, which the skip macro reads as not Wine.
 */
#include "support/wine.h"

#include <windows.h>

namespace tillmesh::test {

QString wine_version()
{
    using GetVersion = const char*(__cdecl*)();
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr)
        return {};
    const auto get_version =
        reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    return get_version != nullptr ? QString::fromLatin1(get_version()) : QString();
}

} // namespace tillmesh::test
