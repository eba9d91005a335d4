#include "app/BackgroundWorkers.h"

#include "model/LeftBehindThreads.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace Quillmark {

namespace {

using Clock = std::chrono::steady_clock;

// What a worker thread and its owner share. The thread holds it too, so it
// outlives the owner when the thread is left behind.
struct WorkerState {
    std::mutex mutex;
    std::condition_variable ended;
    // Guarded by `mutex`; null once the owner goes.
    BackgroundWorkers *owner = nullptr;
    bool finished = false;
};

} // namespace

struct BackgroundWorkers::Worker {
    quint64 number = 0;
    std::shared_ptr<WorkerState> state;
    std::thread thread;
};

BackgroundWorkers::BackgroundWorkers(QObject *parent, int closingWaitMs)
    : QObject(parent), closingWaitMs(std::max(0, closingWaitMs))
{
}

BackgroundWorkers::~BackgroundWorkers()
{
    // One wait for them all, however many there are.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(closingWaitMs);
    for (const std::unique_ptr<Worker> &worker : workers) {
        std::unique_lock lock(worker->state->mutex);
        worker->state->owner = nullptr;
        const Clock::duration grace = std::max(deadline - Clock::now(), Clock::duration::zero());
        WorkerState &state = *worker->state;
        LeftBehindThreads::joinOrLeave(worker->thread, lock, state.ended, grace, [&state] { return state.finished; });
    }
}

quint64 BackgroundWorkers::run(std::function<void()> work, std::function<void()> done)
{
    auto worker = std::make_unique<Worker>();
    worker->number = ++lastNumber;
    worker->state = std::make_shared<WorkerState>();
    worker->state->owner = this;
    const quint64 number = worker->number;
    worker->thread =
        std::thread([state = worker->state, number, work = std::move(work), done = std::move(done)]() mutable {
            // Work that throws must not take the process, and the user's unsaved
            // work, with it: it simply ends.
            try {
                work();
            } catch (const std::exception &error) {
                qWarning("Background work failed: %s", error.what());
            } catch (...) {
                qWarning("Background work failed");
            }
            work = nullptr;
            const std::lock_guard lock(state->mutex);
            // Posted while the lock is held: the owner, which clears itself under
            // the same lock when it goes, is still there, and an answer it has not
            // taken by then goes with it.
            if (BackgroundWorkers *owner = state->owner) {
                QMetaObject::invokeMethod(
                    owner,
                    [owner, number, done = std::move(done)] {
                        owner->ended(number);
                        if (done)
                            done();
                    },
                    Qt::QueuedConnection);
            }
            state->finished = true;
            state->ended.notify_all();
        });
    workers.push_back(std::move(worker));
    return number;
}

void BackgroundWorkers::ended(quint64 number)
{
    const auto it = std::find_if(workers.begin(), workers.end(),
                                 [number](const std::unique_ptr<Worker> &worker) { return worker->number == number; });
    if (it == workers.end())
        return;
    // The thread has posted its answer and is about to return.
    (*it)->thread.join();
    workers.erase(it);
}

} // namespace Quillmark
