#pragma once

// A counting semaphore for tests that hand threads on: a mutex, a condition variable and a count.
// std::counting_semaphore (and std::binary_semaphore) of libstdc++ 12 can lose a wakeup (GCC bug
// 98033): seen as a test whose two threads both waited for ever in the MinGW build.

#include <condition_variable>
#include <mutex>

namespace tillmesh::test {

class Semaphore {
public:
    explicit Semaphore(int count = 0) : count_(count) {}

    void release(int n = 1)
    {
        {
            std::lock_guard lock(mutex_);
            count_ += n;
        }
        changed_.notify_all();
    }

    void acquire()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return count_ > 0; });
        --count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_;
};

} // namespace tillmesh::test
