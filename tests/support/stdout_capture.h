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

    // Restores standard output and returns everything written meanwhile.
    QByteArray finish();

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

} // namespace tillmesh::test
