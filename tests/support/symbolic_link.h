#pragma once

// A symbolic link for a test: a real one on every platform (QFile::link makes a shell shortcut
// on Windows, which is an ordinary file to everything but Explorer).

#include <QString>

namespace tillmesh::test {

// Creates `link` pointing at the file `target`. Returns an empty string on success, otherwise the
// system's reason (Windows allows it without administrator rights only in Developer Mode).
QString make_symbolic_link(const QString& target, const QString& link);

} // namespace tillmesh::test
