// The part of the file-system helpers that every platform shares: the waiting rule of a held
// replace. file_system_posix.cpp and file_system_windows.cpp hold the rest.

#include "core/file_system.h"

#include <algorithm>

namespace tillmesh {

namespace {

bool raised(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load();
}

} // namespace

ReplaceResult replace_with_retries(const std::function<ReplaceTryResult()>& attempt, const std::atomic<bool>* stop,
                                   const ReplaceSleep& sleep)
{
    std::chrono::milliseconds paused{0};
    std::chrono::milliseconds pause = REPLACE_FIRST_PAUSE;
    for (;;) {
        const ReplaceTryResult tried = attempt();
        if (tried.outcome == ReplaceTry::Done)
            return {true, false, false, QString()};
        if (tried.outcome == ReplaceTry::Failed)
            return {false, false, false, tried.reason};
        if (paused >= REPLACE_TOTAL_PAUSE)
            return {false, true, false, tried.reason};
        for (std::chrono::milliseconds left = pause; left.count() > 0;) {
            if (raised(stop))
                return {false, true, true, tried.reason};
            const std::chrono::milliseconds step = std::min(left, REPLACE_PAUSE_STEP);
            sleep(step);
            left -= step;
        }
        paused += pause;
        pause = std::min(pause * 2, REPLACE_LONGEST_PAUSE);
    }
}

} // namespace tillmesh
