#pragma once

#include "inventory/mods_folder.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tillmesh {

// The most threads that hash archives at once; more gain nothing on the disks we meet.
inline constexpr int MAX_HASH_THREADS = 8;

// One stream reading faster than this (bytes per second) does not come off spinning platters:
// the fastest 3.5" disks read about 250-280 MB/s at their outer edge. Virtual disks, which often
// report themselves as rotational, and files in the page cache read faster.
inline constexpr double SPINNING_DISK_MAX_RATE = 300.0 * 1024 * 1024;
// The bytes a pool's first stream reads before its rate counts.
inline constexpr qint64 RATE_SAMPLE_BYTES = 32 * 1024 * 1024;

// Threads for hashing: the machine's `cores` (at least 1, at most MAX_HASH_THREADS) where the disk
// does not report itself as rotational; where it does, one (reading several archives at once
// costs seeks there), unless one stream was measured reading at SPINNING_DISK_MAX_RATE or faster
// (`stream_rate`, bytes per second; none: not measured yet).
int hash_threads_for(bool rotational, int cores, std::optional<double> stream_rate);

// The threads to start with for the archives of `mods_dir` on this machine (nothing measured).
int hash_threads_for(const QString& mods_dir);

// What a pool thread found for one archive ahead of its turn.
struct AheadHash {
    bool stamped = false; // the archive could be examined; `stamp` is what it showed before hashing
    FileStamp stamp;
    bool hashed = false; // it needed hashing by that stamp; then `hash` or `failure` holds the result
    QString hash;
    std::exception_ptr failure;
};

// Threads that examine and hash archives ahead of the one refresh that owns the pool, which
// takes the results one by one in its own order. Memory stays bounded: each thread reads its
// archive in HASH_BLOCK_SIZE blocks, and only the jobs the owner has submitted and not yet taken
// are in flight (the owner keeps that number small). The pool ends with its owner: the destructor
// stops the hashing in flight at its next block and joins the threads.
class HashPool {
public:
    // `outer_stop`, when given, ends the hashing in flight at its next block as well (a Stop of
    // the run that owns the pool). `after_hash` (tests only) runs on the pool thread right after
    // an archive was hashed.
    // With `widen` (a pool of one thread), the pool times its stream: each time it has read
    // RATE_SAMPLE_BYTES (over one archive or several), `widen` gets the rate of those bytes in
    // bytes per second and returns the threads the pool should have; once that is more than one,
    // the pool grows to that many at once and times nothing more (it never shrinks).
    explicit HashPool(int threads, const std::atomic<bool>* outer_stop = nullptr,
                      std::function<void(const QString& path)> after_hash = {},
                      std::function<int(double bytes_per_second)> widen = {});
    ~HashPool();
    HashPool(const HashPool&) = delete;
    HashPool& operator=(const HashPool&) = delete;

    // One archive to examine: a thread hashes the archive at `path` when `needs_hash` says so for
    // the stamp it found; the result is taken under `index`. `needs_hash` runs on a pool thread.
    struct Job {
        std::size_t index = 0;
        QString path;
        std::function<bool(const FileStamp&)> needs_hash;
    };
    void submit(std::size_t index, QString path, std::function<bool(const FileStamp&)> needs_hash);
    // Queues several at once and wakes the threads once (a wake-up costs the submitting thread a
    // system call; one per archive made the refresh's own thread the slowest part).
    void submit(std::vector<Job> jobs);
    bool submitted(std::size_t index) const;
    // Waits for the job `index` and hands its result over (the job is then forgotten). With
    // `outer_stop` raised it gives up within a tenth of a second and throws StopRequested.
    AheadHash take(std::size_t index);
    // The threads the pool has now.
    int threads() const;

private:
    struct Slot {
        bool done = false;
        AheadHash result;
    };
    void run();
    AheadHash work(const Job& job);
    // On the measuring thread: `bytes` more of the first stream were read.
    void sampled(qint64 bytes);
    void add_threads_locked(int count);

    mutable std::mutex mutex_;
    std::condition_variable job_ready_;
    std::condition_variable result_ready_;
    std::deque<Job> jobs_;
    std::map<std::size_t, Slot> slots_;
    std::atomic<bool> stop_{false};
    const std::atomic<bool>* outer_stop_ = nullptr;
    std::function<void(const QString& path)> after_hash_;
    // The first stream's timing, used by its one thread only, until `widen_` has answered.
    std::function<int(double)> widen_;
    qint64 sample_bytes_ = 0;
    std::chrono::steady_clock::duration sample_time_{};
    std::chrono::steady_clock::time_point job_start_;
    std::vector<std::thread> threads_; // guarded by mutex_ (grown by a pool thread when widening)
};

} // namespace tillmesh
