#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

namespace tillmesh {

// The bytes of `data` as the program writes its JSON files: 4-blank indentation, members in
// insertion order, pure ASCII (\uXXXX escapes in lower-case hex), no final line break, the
// platform's line ends, and floats as Python writes them (json_float_text), so a file written
// by Python's json module with indent=4 is rewritten byte for byte.
QByteArray dump_json(const Json& data);

// Appends `value` in dump_json's layout for a value nested `level` levels deep (0: the whole
// document): its members stand `level` + 1 indentation steps in, its closing bracket `level`
// steps; lines end with `line_end`.
void append_json(std::string& out, const Json& value, int level, std::string_view line_end);

// Appends `text` as a JSON string in dump_json's layout (quoted, escaped to ASCII).
void append_json_string(std::string& out, const std::string& text);

// A float in the shortest form that reads back to the same double, laid out as Python's repr:
// exponent form from 1e16 on and below 1e-4 ("1e+16", "1e-05", "1.5e-07"), otherwise plain
// digits with ".0" after integral values ("100.0"). Not finite: "null", as JSON has no such value.
std::string json_float_text(double value);

// The JSON value of the file at `path`; an empty object when no file exists there. The file is
// read as UTF-8 (a leading byte order mark is skipped). Throws Error naming the file when it
// cannot be read, is not UTF-8 (a file saved in a Windows ANSI code page: the text names the
// first such line) or is no JSON.
Json load_json(const QString& path);

// The same, also handing back the file's bytes (null when no file exists).
Json load_json(const QString& path, QByteArray& bytes);

// Replaces the file at `path` with `data` in the layout of dump_json, unless the file already
// holds exactly these bytes (then nothing is written). Throws Error on failure.
void save_json(const QString& path, const Json& data);

// Writes `bytes` to `path` by atomic replacement unless the file already holds exactly them.
// Returns whether it wrote. Throws Error on failure.
bool write_file_if_changed(const QString& path, const QByteArray& bytes);

} // namespace tillmesh
