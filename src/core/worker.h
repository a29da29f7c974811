#pragma once

#include <functional>

namespace tillmesh {

// Runs `task` on a new worker thread and returns at once. The thread does not keep the program
// alive: the program ends without waiting for it. `task` must catch its own failures (the root of
// the thread turns them into a log line, a status text or a line on standard output).
void start_worker(std::function<void()> task);

} // namespace tillmesh
