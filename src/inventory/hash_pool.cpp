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

int hash_threads_for(bool rotational, int cores, std::optional<double> stream_rate)
{
    if (rotational && !(stream_rate && *stream_rate >= SPINNING_DISK_MAX_RATE))
        return 1;
    return std::clamp(cores, 1, MAX_HASH_THREADS);
}

int hash_threads_for(const QString& mods_dir)
{
    return hash_threads_for(is_rotational_storage(mods_dir), QThread::idealThreadCount(), std::nullopt);
}

HashPool::HashPool(int threads, const std::atomic<bool>* outer_stop,
                   std::function<void(const QString& path)> after_hash,
                   std::function<int(double bytes_per_second)> widen)
    : outer_stop_(outer_stop), after_hash_(std::move(after_hash)), widen_(threads <= 1 ? std::move(widen) : nullptr)
{
    const std::lock_guard lock(mutex_);
    add_threads_locked(std::max(threads, 1));
}

HashPool::~HashPool()
{
    {
        // Setting the flag under the mutex keeps a thread that has just tested its wait condition
        // from missing the wake-up.
        const std::lock_guard lock(mutex_);
        stop_ = true;
        jobs_.clear();
    }
    job_ready_.notify_all();
    // No thread is added once stop_ is raised, so the list stands still now.
    for (std::thread& thread : threads_)
        thread.join();
}

void HashPool::add_threads_locked(int count)
{
    for (int i = 0; i < count && !stop_; ++i)
        threads_.emplace_back([this] { run(); });
}

int HashPool::threads() const
{
    const std::lock_guard lock(mutex_);
    return static_cast<int>(threads_.size());
}

void HashPool::sampled(qint64 bytes)
{
    sample_bytes_ += bytes;
    if (sample_bytes_ < RATE_SAMPLE_BYTES)
        return;
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(sample_time_ + (now - job_start_)).count();
    const double rate = seconds > 0 ? double(sample_bytes_) / seconds : SPINNING_DISK_MAX_RATE * 1e6;
    const int wanted = widen_(rate);
    const std::lock_guard lock(mutex_);
    if (wanted <= static_cast<int>(threads_.size())) {
        // Not faster than a spinning disk this time (a virtual disk may be busy with others for a
        // moment): the next RATE_SAMPLE_BYTES are timed anew.
        sample_bytes_ = 0;
        sample_time_ = {};
        job_start_ = now;
        return;
    }
    widen_ = nullptr; // decided: the pool stays this wide
    add_threads_locked(wanted - static_cast<int>(threads_.size()));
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

AheadHash HashPool::work(const Job& job)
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
        std::optional<QString> hash;
        if (widen_) { // the one thread of a pool that has not measured yet
            job_start_ = std::chrono::steady_clock::now();
            hash = giants_md5(job.path, stop_, outer_stop_, [this](qint64 bytes) {
                if (widen_)
                    sampled(bytes);
            });
            if (widen_)
                sample_time_ += std::chrono::steady_clock::now() - job_start_;
        } else {
            hash = giants_md5(job.path, stop_, outer_stop_);
        }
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
