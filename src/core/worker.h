#pragma once

#include <cstddef>
#include <functional>

namespace tillmesh {

// Runs `task` on a new worker thread and returns at once. The thread does not keep the program
// alive: the program ends without waiting for it. Its thread object is deleted at a later start
// (or by wait_for_workers) once the thread has finished. `task` must catch its own failures (the root of
// the thread turns them into a log line, a status text or a line on standard output).
void start_worker(std::function<void()> task);

// For tests, which decide by events rather than by waiting to see that nothing happens: the
// number of workers start_worker has started in this process so far, and a wait until every
// worker started so far has finished completely (its task returned and its thread ended). The
// wait must not be called while a worker waits for the calling thread (a yes/no question on the
// UI thread, for one).
std::size_t started_workers();
void wait_for_workers();

} // namespace tillmesh
