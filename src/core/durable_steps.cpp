/*
 * Passes each reported event to one process-wide observer; reports share the lock and may run it
 * concurrently, while an install waits for them to finish.
 */
#include "core/durable_steps.h"

#include <mutex>
#include <shared_mutex>

namespace tillmesh {

namespace {

std::shared_mutex observer_mutex;
DurableStepObserver installed_observer;

} // namespace

void install_durable_step_observer(DurableStepObserver observer)
{
    const std::unique_lock lock(observer_mutex);
    installed_observer = std::move(observer);
}

void report_durable_step(const DurableEvent& event)
{
    // Held through the call, so an observer must not install another from inside itself.
    const std::shared_lock lock(observer_mutex);
    // Calling an empty std::function would throw.
    if (installed_observer)
        installed_observer(event);
}

} // namespace tillmesh
