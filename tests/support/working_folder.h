#pragma once

// A fixture's working directory: entered for the helper's life, left again at its end. Windows
// keeps the working directory open, so a QTemporaryDir that is still the working directory when it
// goes cannot be removed and is left behind; declared after the QTemporaryDir, the helper leaves
// it first.

#include <QString>

namespace tillmesh::test {

class WorkingFolder {
public:
    explicit WorkingFolder(const QString& path);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    // Whether the folder became the working directory.
    bool entered() const { return entered_; }

private:
    QString previous_;
    bool entered_ = false;
};

} // namespace tillmesh::test
