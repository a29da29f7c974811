/*
 * Fetches a list of server feeds on several worker threads that draw their addresses from one
 * shared counter. Each result, good or failed, passes through one mutex to the deliver callback,
 * so calls never overlap. The last worker to leave reports the end. Calling off raises the stop
 * flag and empties the callbacks under that same mutex.
 */
#include "server/feed_round.h"

#include "core/error.h"
#include "core/worker.h"
#include "server/body_reader.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace tillmesh {

namespace {

FeedResult fetch_one(const QString& url, const std::atomic<bool>* stop,
                     const std::function<const LocalHashes*()>& local_hashes)
{
    FeedResult result;
    result.url = url;
    QElapsedTimer clock;
    clock.start();
    try {
        result.feed = fetch_server_feed(url, stop);
        if (const LocalHashes* local = local_hashes())
            result.readiness = count_readiness(result.feed->mods, *local);
    } catch (const std::exception& e) {
        // An exception from the caches or the count also lands here with the feed already stored;
        // clearing it keeps feed and failure exclusive.
        result.feed.reset();
        result.failure = error_text(e);
    } catch (const StopRequested&) {
        result.feed.reset();
        result.failure = u"abgebrochen"_s;
    }
    result.elapsed_ms = clock.elapsed();
    return result;
}

} // namespace

FeedRound::FeedRound(QStringList urls, Deliver deliver, MayRun may_run, Finished finished)
    : urls_(std::move(urls)), may_run_(std::move(may_run)), deliver_(std::move(deliver)), finished_(std::move(finished))
{}

std::shared_ptr<FeedRound> start_feed_round(QStringList urls, FeedRound::Deliver deliver, FeedRound::MayRun may_run,
                                            FeedRound::Finished finished)
{
    auto round =
        std::make_shared<FeedRound>(std::move(urls), std::move(deliver), std::move(may_run), std::move(finished));
    const int workers = std::min<int>(MAX_FEEDS_AT_A_TIME, int(round->urls_.size()));
    // Set before any worker starts, since each one subtracts itself on leaving.
    round->workers_left_.store(workers);
    for (int i = 0; i < workers; ++i)
        start_worker([round] { round->work(); });
    return round;
}

void FeedRound::call_off()
{
    // Raised before locking, so fetches already stop while this waits. Calling this from inside a
    // callback would deadlock, as callbacks run with the mutex held.
    stop_.store(true);
    std::lock_guard lock(deliver_mutex_);
    deliver_ = {};
    finished_ = {};
}

const LocalHashes* FeedRound::local_hashes()
{
    // Other workers wait here during the first load; if it throws, the next caller tries again.
    std::call_once(hashes_once_, [this] { hashes_ = load_local_hashes(); });
    return hashes_ ? &*hashes_ : nullptr;
}

void FeedRound::work()
{
    try {
        while (!stop_.load() && (!may_run_ || may_run_())) {
            // With 6 addresses and 4 workers, 0 to 5 are fetched and a worker drawing 6 or more
            // leaves.
            const int index = next_.fetch_add(1);
            if (index >= urls_.size())
                break;
            FeedResult result = fetch_one(urls_[index], &stop_, [this] { return local_hashes(); });
            std::lock_guard lock(deliver_mutex_);
            // Checked again under the lock, because the round may have been called off during the
            // fetch.
            if (stop_.load() || !deliver_)
                break;
            deliver_(std::move(result));
        }
    } catch (...) {
        // Nothing escapes a worker: a result that cannot be handed on is dropped.
    }
    std::lock_guard lock(deliver_mutex_);
    // fetch_sub returns the old count, so 1 marks the last worker.
    if (workers_left_.fetch_sub(1) == 1 && finished_ && !stop_.load()) {
        try {
            finished_();
        } catch (...) {
            // as for a result that cannot be handed on
        }
    }
}

FeedResult fetch_feed_result(const QString& url, const std::atomic<bool>* stop)
{
    std::optional<LocalHashes> local;
    return fetch_one(url, stop, [&]() -> const LocalHashes* {
        local = load_local_hashes();
        return local ? &*local : nullptr;
    });
}

} // namespace tillmesh
