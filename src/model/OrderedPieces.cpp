/*
 * Runs make on a job queue over a sliding window of pieces while the calling thread waits for each
 * piece in index order and hands it to take. Workers and the caller share one mutex and condition
 * variable: a worker fills its piece's slot and notifies, and the caller waits until that slot is
 * done. Buffers that take has finished with go back to a pool that later jobs reuse.
 */
#include "model/OrderedPieces.h"

#include "model/JobQueue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace Quillmark {

namespace {

struct Piece {
    QByteArray text;
    bool done = false;
    bool failed = false;
};

// Buffers of pieces handed over, kept with their room for later pieces.
class Buffers {
public:
    QByteArray take()
    {
        const std::lock_guard lock(mutex);
        if (free.empty())
            return QByteArray();
        QByteArray buffer = std::move(free.back());
        free.pop_back();
        return buffer;
    }

    void giveBack(QByteArray &&buffer)
    {
        buffer.resize(0); // keeps the room
        const std::lock_guard lock(mutex);
        free.push_back(std::move(buffer));
    }

private:
    std::mutex mutex;
    std::vector<QByteArray> free;
};

} // namespace

bool OrderedPieces::run(int count, int threads, const Make &make, const Take &take)
{
    threads = std::max(1, threads);
    // With 3 threads, while piece 0 is awaited, pieces 0 to 5 are submitted.
    const int ahead = 2 * threads;
    std::vector<Piece> pieces(size_t(std::max(0, count)));
    Buffers buffers;
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<bool> stop{false};
    bool ok = true;
    {
        JobQueue queue(threads, ahead);
        int submitted = 0;
        // A failed piece, or a false from take, stops the handing over at that piece.
        for (int next = 0; next < count && ok; ++next) {
            for (; submitted < count && submitted < next + ahead; ++submitted) {
                queue.submit([&, index = submitted](int) {
                    QByteArray text = buffers.take();
                    bool made = false;
                    // Jobs that start after stop is set skip make and leave their piece marked
                    // failed.
                    if (!stop) {
                        try {
                            // Any exception from make marks the piece failed rather than escaping
                            // the worker.
                            make(index, text);
                            made = true;
                        } catch (...) {
                        }
                    }
                    const std::lock_guard lock(mutex);
                    Piece &piece = pieces[size_t(index)];
                    piece.text = std::move(text);
                    piece.failed = !made;
                    piece.done = true;
                    ready.notify_all();
                });
            }
            std::unique_lock lock(mutex);
            Piece &piece = pieces[size_t(next)];
            // Only this piece is waited for; pieces after it may already be done.
            ready.wait(lock, [&] { return piece.done; });
            QByteArray text = std::move(piece.text);
            const bool failed = piece.failed;
            lock.unlock();
            ok = !failed && take(text);
            buffers.giveBack(std::move(text));
        }
        // Set before the queue goes out of scope, so jobs not yet begun do no work.
        stop = true;
    }
    return ok;
}

} // namespace Quillmark
