// Windows side of start_write_back: Windows has no call to start the write-back of a range
// without waiting for it, and its lazy writer starts early by itself; FlushFileBuffers before the
// archive is replaced does the rest.

#include "server/write_back.h"

namespace tillmesh {

void start_write_back(QFileDevice&, qint64, qint64) {}
void finish_write_back(QFileDevice&, qint64, qint64) {}

} // namespace tillmesh
