/*
 * Answers with an empty string, so TILLMESH_SKIP_UNDER_WINE does not skip in this build.
 */
#include "support/wine.h"

namespace tillmesh::test {

QString wine_version()
{
    return {};
}

} // namespace tillmesh::test
