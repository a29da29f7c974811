#pragma once

#include <QString>

namespace tillmesh {

// Diagnostic lines ("API Fehler: ...", "PNG Icon Fehler: ...", the start-up check's failure) go to
// standard output, reports of errors to standard error; each line is flushed at once, so it is
// not lost when the program ends without running static destructors.
void print_stdout_line(const QString& line);
void print_stderr_line(const QString& line);

} // namespace tillmesh
