#pragma once

// One round of feed fetches for the saved servers: a few workers take the addresses in order, at
// most MAX_FEEDS_AT_A_TIME at once, each fetch with the mod list's limits, and hand every result
// on as soon as it is there. A round can be called off at any moment: fetches under way stop
// within STOP_CHECK_INTERVAL, no further one starts, and nothing more is handed on.

#include "inventory/readiness.h"
#include "server/server_feed.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tillmesh {

inline constexpr int MAX_FEEDS_AT_A_TIME = 4;

struct FeedResult {
    QString url;
    std::optional<ServerFeed> feed;     // absent: the fetch failed
    QString failure;                    // the reason when it failed
    std::optional<Readiness> readiness; // absent when the feed failed or a cache cannot be read
    qint64 elapsed_ms = 0;              // how long the fetch took
};

class FeedRound {
public:
    using Deliver = std::function<void(FeedResult result)>;
    using MayRun = std::function<bool()>;

    using Finished = std::function<void()>;

    // `deliver` is called on a worker thread for every finished fetch, one call at a time, never
    // after call_off() has returned; `finished` once, by the last worker, after its last
    // `deliver` (unless called off). `may_run` is asked before each fetch (a sync run owns the
    // bandwidth meanwhile); an address not fetched for it is handed on as nothing at all.
    FeedRound(QStringList urls, Deliver deliver, MayRun may_run = {}, Finished finished = {});

    // Ends the round: waits only for a call of `deliver` under way.
    void call_off();
    bool called_off() const { return stop_.load(); }
    // True once every worker has ended (every address fetched, skipped or called off).
    bool finished() const { return workers_left_.load() == 0; }

private:
    friend std::shared_ptr<FeedRound> start_feed_round(QStringList urls, Deliver deliver, MayRun may_run,
                                                       Finished finished);
    void work();
    const LocalHashes* local_hashes();

    // Read by every worker at once: const, so that no access detaches the list it shares with the
    // caller's (a non-const operator[] would, from several threads on one object).
    const QStringList urls_;
    MayRun may_run_;
    std::atomic<bool> stop_{false};
    std::atomic<int> next_{0};
    std::atomic<int> workers_left_{0};
    std::mutex deliver_mutex_;
    Deliver deliver_;
    Finished finished_;
    std::once_flag hashes_once_;
    std::optional<LocalHashes> hashes_;
};

// Starts a round (see FeedRound) with at most MAX_FEEDS_AT_A_TIME workers and returns it at once;
// the workers keep it alive until they end.
std::shared_ptr<FeedRound> start_feed_round(QStringList urls, FeedRound::Deliver deliver,
                                            FeedRound::MayRun may_run = {}, FeedRound::Finished finished = {});

// One fetch as a round makes it, with the readiness from the caches of the working directory, on
// the calling thread (for adding a server). Never throws.
FeedResult fetch_feed_result(const QString& url, const std::atomic<bool>* stop = nullptr);

} // namespace tillmesh
