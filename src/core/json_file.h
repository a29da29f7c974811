#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

namespace tillmesh {

// The bytes of `data` as the program writes its JSON files: 4-blank indentation, members in
// insertion order, pure ASCII (\uXXXX escapes in lower-case hex), no final line break, and the
// platform's line ends.
QByteArray dump_json(const Json& data);

// The JSON value of the file at `path`; an empty object when no file exists there.
// Throws Error naming the file when it cannot be read or parsed.
Json load_json(const QString& path);

// Replaces the file at `path` with `data` in the layout of dump_json. Throws Error on failure.
void save_json(const QString& path, const Json& data);

} // namespace tillmesh
