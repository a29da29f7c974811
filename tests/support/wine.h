#pragma once

// Wine, recognised at run time: the Windows build of the tests also runs under Wine, where a few
// of Windows' services behave differently or are missing. A test that meets such a limit skips
// with TILLMESH_SKIP_UNDER_WINE and names the limit; on Windows and Linux it runs in full.

#include <QString>

namespace tillmesh::test {

// Wine's version ("8.0") when this Windows program runs under Wine (ntdll exports
// wine_get_version there), otherwise an empty string.
QString wine_version();

} // namespace tillmesh::test

#define TILLMESH_SKIP_UNDER_WINE(reason)                                                                               \
    do {                                                                                                               \
        if (!tillmesh::test::wine_version().isEmpty())                                                                 \
            QSKIP(qPrintable(u"Wine " + tillmesh::test::wine_version() + u": " + QStringLiteral(reason)));             \
    } while (false)
