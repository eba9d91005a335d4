#include "app/PictureDecodeQueue.h"

#include "app/BackgroundWorkers.h"

#include <QTimer>

#include <algorithm>
#include <memory>

namespace Quillmark {

PictureDecodeQueue::PictureDecodeQueue(QObject *parent, int places, int stalledAfter)
    : QObject(parent)
    , places(std::max(1, places))
    , stalledAfter(stalledAfter)
    , stallTimer(new QTimer(this))
    , workers(new BackgroundWorkers(this))
{
    stallTimer->setSingleShot(true);
    connect(stallTimer, &QTimer::timeout, this, &PictureDecodeQueue::startWaiting);
}

PictureDecodeQueue::~PictureDecodeQueue()
{
    // Before the other members go: no answer reaches them.
    delete workers;
}

void PictureDecodeQueue::request(const ImageEntry &entry, quint64 tag, Done done)
{
    const bool underWay = std::any_of(jobs.cbegin(), jobs.cend(), [&](const Job &job) {
        return job.tag == tag && job.id == entry.id && job.filePath == entry.filePath;
    });
    if (underWay) {
        // The selection waiting before this one is passed over.
        waiting.reset();
        return;
    }
    waiting = Request{entry, tag, std::move(done)};
    startWaiting();
}

int PictureDecodeQueue::placesTaken() const
{
    return int(std::count_if(jobs.cbegin(), jobs.cend(),
                             [this](const Job &job) { return !job.started.hasExpired(stalledAfter); }));
}

void PictureDecodeQueue::startWaiting()
{
    if (!waiting)
        return;
    if (placesTaken() >= places) {
        // A place frees when a decode ends, or when the oldest has run so long
        // that it counts as stalled.
        qint64 soonest = stalledAfter;
        for (const Job &job : std::as_const(jobs))
            soonest = std::min(soonest, std::max<qint64>(0, stalledAfter - job.started.elapsed()));
        stallTimer->start(int(soonest) + 1);
        return;
    }
    Request next = std::move(*waiting);
    waiting.reset();

    auto result = std::make_shared<Result>();
    const ImageEntry entry = next.entry;
    Job job;
    job.tag = next.tag;
    job.id = entry.id;
    job.filePath = entry.filePath;
    job.started.start();
    auto number = std::make_shared<quint64>(0);
    job.worker = *number = workers->run([result, entry] { result->pixels = entry.loadPixels(&result->problem); },
                                        [this, number, result, done = std::move(next.done)] {
                                            finished(*number, *result, done);
                                        });
    jobs.append(job);
}

void PictureDecodeQueue::finished(quint64 worker, const Result &result, const Done &done)
{
    jobs.removeIf([worker](const Job &job) { return job.worker == worker; });
    // The waiting selection starts before this result is shown: its decode
    // overlaps the painting of this one.
    startWaiting();
    if (done)
        done(result);
}

} // namespace Quillmark
