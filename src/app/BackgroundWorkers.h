#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace Quillmark {

// Threads for one piece of work each: opening a project, the imports and
// exports, the decoding of a selected picture. A worker runs its work and then
// hands `done` to the thread the workers live on (the GUI thread).
//
// When the workers go (the window closes), a thread still at work is waited
// for a moment and then left behind through LeftBehindThreads, like every
// other worker of the program: neither the window nor the end of the program
// waits on a read of a file that stopped answering, and the program then ends
// without running its static destructors under it. The `done` of a worker that
// had not ended by then is never called.
class BackgroundWorkers : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultClosingWaitMs = 2000;

    explicit BackgroundWorkers(QObject *parent = nullptr, int closingWaitMs = defaultClosingWaitMs);
    ~BackgroundWorkers() override;

    BackgroundWorkers(const BackgroundWorkers &) = delete;
    BackgroundWorkers &operator=(const BackgroundWorkers &) = delete;

    // Starts `work` on a thread of its own; `done` follows on this object's
    // thread once the work has returned. Returns the worker's number.
    quint64 run(std::function<void()> work, std::function<void()> done);
    // Workers whose `done` has not been called yet.
    int running() const { return int(workers.size()); }

private:
    struct Worker;

    void ended(quint64 number);

    const int closingWaitMs;
    quint64 lastNumber = 0;
    std::vector<std::unique_ptr<Worker>> workers;
};

} // namespace Quillmark
