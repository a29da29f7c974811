#include "support/working_folder.h"

#include <QDir>

namespace tillmesh::test {

WorkingFolder::WorkingFolder(const QString& path) : previous_(QDir::currentPath()), entered_(QDir::setCurrent(path)) {}

WorkingFolder::~WorkingFolder()
{
    // The folder the fixture came from may itself be gone; the temporary folder is always there.
    if (entered_ && !QDir::setCurrent(previous_))
        QDir::setCurrent(QDir::tempPath());
}

} // namespace tillmesh::test
