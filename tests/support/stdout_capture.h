#pragma once

// Captures what the process writes to standard output (file descriptor 1) while it lives, for
// tests of the program's diagnostic lines.

#include <QByteArray>
#include <QTemporaryFile>

namespace tillmesh::test {

class StdoutCapture {
public:
    StdoutCapture();  // from here on, standard output goes to a temporary file
    ~StdoutCapture(); // restores standard output
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Restores standard output and returns everything the program wrote meanwhile. The lines of
    // Qt Test's own log (a Qt warning such as "QWARN  : ..." and its "   Loc: " line) are not the
    // program's output - outside a test such a message goes to standard error - so they are
    // passed on to the real standard output instead.
    QByteArray finish();

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

} // namespace tillmesh::test
