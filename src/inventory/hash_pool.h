#pragma once

#include "inventory/mods_folder.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tillmesh {

// The most threads that hash archives at once; more gain nothing on the disks we meet.
inline constexpr int MAX_HASH_THREADS = 8;

// Threads for hashing the archives of `mods_dir`: one on a rotational disk, otherwise the
// machine's cores, at most MAX_HASH_THREADS.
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
    explicit HashPool(int threads, const std::atomic<bool>* outer_stop = nullptr,
                      std::function<void(const QString& path)> after_hash = {});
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

private:
    struct Slot {
        bool done = false;
        AheadHash result;
    };
    void run();
    AheadHash work(const Job& job) const;

    mutable std::mutex mutex_;
    std::condition_variable job_ready_;
    std::condition_variable result_ready_;
    std::deque<Job> jobs_;
    std::map<std::size_t, Slot> slots_;
    std::atomic<bool> stop_{false};
    const std::atomic<bool>* outer_stop_ = nullptr;
    std::function<void(const QString& path)> after_hash_;
    std::vector<std::thread> threads_;
};

} // namespace tillmesh
