/*
 * Downloads a queue of archives on several worker threads while the calling thread records each
 * outcome. A worker claims an archive, downloads it, hands the outcome over and waits until the
 * calling thread has settled it before claiming the next. Everything shown passes through a board
 * with a lock of its own. A Stop lets the run end with what it has; an unexpected exception raises
 * the abort flag, which ends the other downloads, and is handed back in the tally. The queue's
 * lock may be held while the board's is taken, so the board must never call back into the queue.
 */
#include "sync/download_queue.h"

#include "core/stop_event.h"
#include "server/download.h"
#include "server/download_context.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>

using namespace Qt::StringLiterals;

namespace tillmesh {

QString parallel_progress_text(std::size_t count, qint64 done, qint64 total, double speed_bytes)
{
    return QString::number(count) + u" Downloads \u2022 "_s + download_progress_text_at_speed(done, total, speed_bytes);
}

namespace {

using Clock = std::chrono::steady_clock;

// The run's view behind one lock, and what the archives in flight show on it: a single archive
// shows its own bar and label; several show their sums.
class Board {
public:
    explicit Board(SyncView view) : view_(view) {}

    void log_line(const QString& text)
    {
        std::lock_guard lock(mutex_);
        log(view_.gui, text);
    }
    void total(double value)
    {
        std::lock_guard lock(mutex_);
        view_.total_bar.set(value);
    }
    // Logs the start line and counts the archive as in flight.
    void started(std::size_t id, const QString& name)
    {
        std::lock_guard lock(mutex_);
        log(view_.gui, name + u": Download..."_s);
        if (!any_started_) {
            any_started_ = true;
            first_start_ = Clock::now();
        }
        // The empty entry makes the archive count at once, so the view switches from single to
        // summed display before its first byte arrives.
        flights_[id] = {};
    }
    void ended(std::size_t id, bool cut_by_stop)
    {
        std::lock_guard lock(mutex_);
        const auto it = flights_.find(id);
        if (it == flights_.end())
            return;
        // Uses the bytes kept in the ".part", not those received: with 5 MB reported but 4 MB
        // written, the stop reports 4 MB.
        if (cut_by_stop) {
            any_cut_ = true;
            cut_done_ += it->second.kept;
            cut_total_ += it->second.total;
        }
        flights_.erase(it);
        last_end_ = Clock::now();
    }
    void bar(std::size_t, double value)
    {
        std::lock_guard lock(mutex_);
        // With several in flight, one archive's own value would overwrite the sum that moved()
        // draws.
        if (flights_.size() == 1)
            view_.mod_bar.set(value);
    }
    void label(std::size_t, const QString& text)
    {
        std::lock_guard lock(mutex_);
        if (flights_.size() == 1)
            view_.download_status_label.set_text(text);
    }
    // `received` counts within one attempt, so only its growth is added to the run's sum. Reports
    // of 300, 500, 0 and 200 add 300, 200, 0 and 200: 700 bytes over two attempts.
    void moved(std::size_t id, qint64 done, qint64 total, qint64 received, bool written)
    {
        std::lock_guard lock(mutex_);
        Flight& flight = flights_[id];
        // A new attempt starts its count at 0 again.
        received_ += received >= flight.received ? received - flight.received : received;
        flight.done = done;
        flight.total = total;
        flight.received = received;
        if (written)
            flight.kept = done;
        qint64 sum_done = 0;
        qint64 sum_total = 0;
        for (const auto& [other, each] : flights_) {
            sum_done += each.done;
            sum_total += each.total;
        }
        // Stored for a single archive too, since fill() falls back on these sums after the flights
        // are gone.
        shown_done_ = sum_done;
        shown_total_ = sum_total;
        if (flights_.size() < 2)
            return;
        view_.mod_bar.set(sum_total > 0 ? static_cast<double>(sum_done) / static_cast<double>(sum_total) : 0.0);
        // The speed is the average since the first start, with the bytes of archives already ended
        // included; the lower bound keeps the first reports from dividing by zero.
        const double seconds = std::max(std::chrono::duration<double>(Clock::now() - first_start_).count(), 0.001);
        view_.download_status_label.set_text(
            parallel_progress_text(flights_.size(), sum_done, sum_total, static_cast<double>(received_) / seconds));
    }

    void fill(DownloadTally& tally) const
    {
        std::lock_guard lock(mutex_);
        tally.bytes = received_;
        // The span from first start to last end, not a sum over archives: downloads running from 0
        // to 10 s and from 2 to 12 s give 12 s.
        tally.seconds = any_started_ ? std::chrono::duration<double>(last_end_ - first_start_).count() : 0.0;
        // The archives the stop cut; when it cut none, what the label showed last.
        tally.stopped_done = any_cut_ ? cut_done_ : shown_done_;
        tally.stopped_total = any_cut_ ? cut_total_ : shown_total_;
    }

private:
    struct Flight {
        qint64 done = 0;
        qint64 total = 0;
        qint64 received = 0;
        qint64 kept = 0; // in the ".part"
    };

    mutable std::mutex mutex_;
    SyncView view_;
    std::map<std::size_t, Flight> flights_;
    qint64 received_ = 0;
    bool any_started_ = false;
    Clock::time_point first_start_;
    Clock::time_point last_end_;
    qint64 shown_done_ = 0;
    qint64 shown_total_ = 0;
    bool any_cut_ = false;
    qint64 cut_done_ = 0;
    qint64 cut_total_ = 0;
};

// What one archive's download shows, handed to the board under its id.
class FlightView final : public ProgressBar, public TextLabel, public ByteProgress, public LogSink {
public:
    FlightView(Board& board, std::size_t id) : board_(board), id_(id) {}
    void set(double value) override { board_.bar(id_, value); }
    void set_text(const QString& text) override { board_.label(id_, text); }
    void moved(qint64 done, qint64 total, qint64 received, bool written) override
    {
        board_.moved(id_, done, total, received, written);
    }
    // The download's own lines (retries, resumes) go to the log whole.
    void insert_end(const QString& text) override
    {
        QString line = text;
        if (line.endsWith(u'\n'))
            line.chop(1);
        board_.log_line(line);
    }
    void see_end() override {}

private:
    Board& board_;
    std::size_t id_;
};

// An archive that ended, waiting for the run's thread.
struct Ended {
    // The id is the archive's index in the queue; record() takes an entry without a result as a
    // failure.
    std::size_t id = 0;
    std::optional<DownloadResult> result; // complete
    QString failure;                      // a ModFailure's text
};

class Queue {
public:
    Queue(const std::vector<QueuedDownload>& queue, const DownloadQueueOptions& options, SyncView view)
        : queue_(queue), options_(options), board_(view)
    {
        // The context points at members of this object, so the workers must have ended before it
        // is destroyed; run() joins them.
        context_.language = options.language;
        context_.abort = &abort_;
        context_.in_flight = &in_flight_;
        context_.limit = options.limit;
    }

    DownloadTally run()
    {
        // At least one worker, and no more than there are archives: a setting of 0 gives 1, and 4
        // with two archives gives 2.
        const std::size_t workers = std::min<std::size_t>(std::max(options_.parallel, 1), queue_.size());
        std::vector<std::unique_ptr<QThread>> threads;
        {
            // Set before any thread starts: with a count of 0 and nothing ended, settle() would
            // return at once.
            std::lock_guard lock(mutex_);
            running_ = workers;
        }
        for (std::size_t i = 0; i < workers; ++i) {
            threads.emplace_back(QThread::create([this] { work(); }));
            threads.back()->start();
        }
        settle();
        for (const auto& thread : threads)
            thread->wait();
        // After the joins no worker touches the tally or the failure any more, so both are read
        // without the lock.
        board_.fill(tally_);
        tally_.failure = failure_;
        return tally_;
    }

private:
    // The next archive to start, or none: the queue is through, the run ends, or Stop.
    std::optional<std::size_t> take()
    {
        std::lock_guard lock(mutex_);
        // Asked before the stop event, so that a run ending by an exception, or a queue already
        // handed out, is not marked as stopped here.
        if (abort_.load() || next_ >= queue_.size())
            return std::nullopt;
        if (stop_event.load()) {
            tally_.stopped = true;
            if (!stop_logged_) {
                stop_logged_ = true;
                board_.log_line(u"Stop"_s);
            }
            return std::nullopt;
        }
        // Claimed and announced under one lock: no two workers get the same archive, and the start
        // lines appear in queue order.
        const std::size_t id = next_++;
        board_.started(id, queue_[id].name);
        return id;
    }

    void work()
    {
        for (;;) {
            const std::optional<std::size_t> id = take();
            if (!id)
                break;
            const QueuedDownload& mod = queue_[*id];
            FlightView view(board_, *id);
            // Each download gets its own copy, because the progress receiver differs; the pointers
            // to the abort flag, the in-flight bytes and the speed limit stay shared.
            DownloadContext context = context_;
            context.progress = &view;
            DownloadOptions options;
            options.expected_hash = mod.expected_hash;
            Ended ended{*id, std::nullopt, {}};
            try {
                const DownloadResult result =
                    download_archive(options_.address_of(mod.name), mod.path, view, view, view, options, context);
                // An incomplete result means Stop unless the abort flag is up. In that case the
                // archive ended because the run failed, and it counts neither as cut nor as
                // stopped.
                if (!result.complete) {
                    // Stopped (or the run ends): this worker takes no other archive.
                    board_.ended(*id, !abort_.load());
                    std::lock_guard lock(mutex_);
                    tally_.stopped = tally_.stopped || !abort_.load();
                    break;
                }
                ended.result = result;
            } catch (const ModFailure& e) {
                ended.failure = e.text();
            } catch (...) {
                // Anything but a ModFailure ends the whole run, whereas a ModFailure costs just
                // this archive.
                fail(std::current_exception());
                board_.ended(*id, false);
                break;
            }
            board_.ended(*id, false);
            // Wait until the run has recorded it: a stop raised meanwhile is seen before the next.
            std::unique_lock lock(mutex_);
            // This worker is still counted in running_, so settle() cannot return before it has
            // taken this entry and released the wait below.
            ended_.push_back(std::move(ended));
            changed_.notify_all();
            changed_.wait(lock, [this, id] { return settled_.contains(*id); });
        }
        std::lock_guard lock(mutex_);
        --running_;
        changed_.notify_all();
    }

    // Keeps the first exception; later ones are dropped. Must be called without mutex_ held, since
    // it locks it itself.
    void fail(std::exception_ptr failure)
    {
        std::lock_guard lock(mutex_);
        if (!failure_)
            failure_ = failure;
        abort_.store(true);
    }

    // On the run's thread: records every archive that ended until every worker is done.
    void settle()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Entries still queued are recorded even when no worker runs any more; the loop ends
            // once both are used up.
            changed_.wait(lock, [this] { return !ended_.empty() || running_ == 0; });
            if (ended_.empty())
                return;
            Ended ended = std::move(ended_.front());
            ended_.pop_front();
            // Released because record() may run a long callback, during which other workers must
            // be able to hand over, and may call fail(), which takes the same lock.
            lock.unlock();
            record(ended);
            lock.lock();
            // Done even when record() failed, or the worker waiting for this id would never wake.
            // The wake-up goes to all, as several workers may wait for different ids.
            settled_.insert(ended.id);
            changed_.notify_all();
        }
    }

    void record(const Ended& ended)
    {
        const QueuedDownload& mod = queue_[ended.id];
        if (ended.result) {
            // Recorded also when the run ends meanwhile: the archive is in place.
            if (!is_mod_hash(mod.expected_hash))
                board_.log_line(mod.name + u": Hash der Mod-Liste ungültig, Download nicht geprüft"_s);
            try {
                if (options_.on_complete)
                    options_.on_complete(mod, *ended.result);
            } catch (...) {
                fail(std::current_exception());
                // The archive counts neither as downloaded nor as failed, and the total bar stays
                // where it is.
                return;
            }
            ++tally_.downloaded;
        } else {
            board_.log_line(u"FEHLER: "_s + ended.failure);
            tally_.failed.append(mod.name);
        }
        // Failed archives move the total bar too: with 3 finished before, 2 finished here and a
        // total of 10 it shows 0.5.
        ++finished_;
        if (options_.bar_total > 0)
            board_.total(static_cast<double>(options_.finished_before + finished_)
                         / static_cast<double>(options_.bar_total));
    }

    // References, not copies: the caller's queue and options must outlive the run.
    const std::vector<QueuedDownload>& queue_;
    const DownloadQueueOptions& options_;
    Board board_;
    DownloadContext context_;
    std::atomic<bool> abort_{false};
    InFlightBytes in_flight_;

    std::mutex mutex_;
    // Serves both directions: workers announce an ended archive or their own end, the run's thread
    // announces a settled one. Hence each wait checks its own condition.
    std::condition_variable changed_;
    std::size_t next_ = 0;
    std::size_t running_ = 0;
    std::deque<Ended> ended_;
    std::set<std::size_t> settled_;
    bool stop_logged_ = false;
    std::exception_ptr failure_;
    DownloadTally tally_;
    std::size_t finished_ = 0; // run's thread only
};

} // namespace

DownloadTally run_download_queue(const std::vector<QueuedDownload>& queue, const DownloadQueueOptions& options,
                                 SyncView view)
{
    // Without archives there would be no worker, so an empty tally is returned before anything is
    // set up.
    if (queue.empty())
        return {};
    Queue run(queue, options, view);
    return run.run();
}

} // namespace tillmesh
