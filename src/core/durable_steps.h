#pragma once

// What tests watch of the way a finished file reaches its place: every successful sync_to_disk
// and every replace_file, in the order they happen, so that a test can see that a file was on
// stable storage before it replaced another (nothing else shows a dropped flush).

#include <QString>

#include <functional>

namespace tillmesh {

enum class DurableStep {
    Synced,    // sync_to_disk succeeded for `path`
    Replacing, // replace_file is about to put `path` in the place of `target`
};

struct DurableEvent {
    DurableStep step;
    QString path;
    QString target; // Replacing only
};

// Tests only: sees every event on the thread that causes it while installed (empty: none).
// Installing another returns once no call of the old one runs any more.
using DurableStepObserver = std::function<void(const DurableEvent& event)>;
void install_durable_step_observer(DurableStepObserver observer);

// Called by sync_to_disk and replace_file.
void report_durable_step(const DurableEvent& event);

} // namespace tillmesh
