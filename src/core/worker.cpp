#include "core/worker.h"

#include <QThread>

namespace tillmesh {

void start_worker(std::function<void()> task)
{
    // A QThread (not a bare std::thread) so that the task can run local event loops for Qt
    // Network. The thread object deletes itself when the task has ended.
    QThread* thread = QThread::create(std::move(task));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace tillmesh
