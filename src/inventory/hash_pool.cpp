#include "inventory/hash_pool.h"

#include "core/stop_event.h"
#include "inventory/mod_hash.h"
#include "inventory/storage_kind.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tillmesh {

namespace {

// How often a wait for a result looks at the run's stop flag.
constexpr std::chrono::milliseconds STOP_WAIT{100};

} // namespace

int hash_threads_for(const QString& mods_dir)
{
    if (is_rotational_storage(mods_dir))
        return 1;
    return std::clamp(QThread::idealThreadCount(), 1, MAX_HASH_THREADS);
}

HashPool::HashPool(int threads, const std::atomic<bool>* outer_stop,
                   std::function<void(const QString& path)> after_hash)
    : outer_stop_(outer_stop), after_hash_(std::move(after_hash))
{
    const int count = std::max(threads, 1);
    threads_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        threads_.emplace_back([this] { run(); });
}

HashPool::~HashPool()
{
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
        jobs_.clear();
    }
    job_ready_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void HashPool::submit(std::size_t index, QString path, std::function<bool(const FileStamp&)> needs_hash)
{
    {
        const std::lock_guard lock(mutex_);
        slots_.try_emplace(index);
        jobs_.push_back({index, std::move(path), std::move(needs_hash)});
    }
    job_ready_.notify_one();
}

void HashPool::submit(std::vector<Job> jobs)
{
    if (jobs.empty())
        return;
    {
        const std::lock_guard lock(mutex_);
        for (Job& job : jobs) {
            slots_.try_emplace(job.index);
            jobs_.push_back(std::move(job));
        }
    }
    job_ready_.notify_all();
}

bool HashPool::submitted(std::size_t index) const
{
    const std::lock_guard lock(mutex_);
    return slots_.count(index) != 0;
}

AheadHash HashPool::take(std::size_t index)
{
    std::unique_lock lock(mutex_);
    const auto slot = slots_.find(index);
    if (outer_stop_ == nullptr) {
        result_ready_.wait(lock, [&] { return slot->second.done; });
    } else {
        // The hashing in flight sees the flag itself; this wait looks at it in between.
        while (!result_ready_.wait_for(lock, STOP_WAIT, [&] { return slot->second.done; }))
            throw_if_stopped(outer_stop_);
    }
    AheadHash result = std::move(slot->second.result);
    slots_.erase(slot);
    return result;
}

void HashPool::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            job_ready_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (stop_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        AheadHash result = work(job);
        {
            const std::lock_guard lock(mutex_);
            Slot& slot = slots_[job.index];
            slot.result = std::move(result);
            slot.done = true;
        }
        result_ready_.notify_all();
    }
}

AheadHash HashPool::work(const Job& job) const
{
    AheadHash result;
    try {
        result.stamp = file_stamp(job.path);
        result.stamped = true;
    } catch (...) {
        return result; // the owner examines it again at its turn and reports what it finds
    }
    try {
        result.hashed = job.needs_hash(result.stamp);
        if (!result.hashed)
            return result;
        std::optional<QString> hash = giants_md5(job.path, stop_, outer_stop_);
        if (hash)
            result.hash = std::move(*hash);
        else
            result.stamped = false; // stopped: no result, the owner hashes it at its turn if at all
        if (after_hash_)
            after_hash_(job.path);
    } catch (...) {
        result.failure = std::current_exception();
    }
    return result;
}

} // namespace tillmesh
