#pragma once

// The Python 3 that a few tests run as an independent second implementation (Python's json,
// os.stat and zipfile), found so that a skip is decided by whether Python really runs.

#include <QString>
#include <QStringList>

namespace tillmesh::test {

// The first program named "python3", then the first named "python", in the order of
// `search_folders` (the folders of PATH when none are given), whose "--version" exits with 0
// and names Python 3. Being found is not enough: Windows puts stubs of both names into
// WindowsApps that only point to the Store and fail, and "python" may be Python 2. Empty when
// none runs. The answer for PATH is worked out once per process.
QString working_python3();
QString working_python3(const QStringList& search_folders);

} // namespace tillmesh::test
