#pragma once

#include <QByteArray>

#include <functional>

namespace Quillmark {

// Makes the pieces of a long text on several threads and hands them to the
// caller in order, each as soon as it and those before it are done, so that
// the text goes out while the rest is still being made. Only a few pieces per
// thread are made ahead of the one handed over, and their buffers are used
// again for later pieces: the memory stays bounded, and is not touched for
// the first time over and over (which costs more than the writing itself).
class OrderedPieces {
public:
    // Makes one piece into `text`, a buffer that is empty but may hold room
    // from an earlier piece; runs on the threads, several at once.
    using Make = std::function<void(int piece, QByteArray &text)>;
    // Takes the next piece; runs on the calling thread. False stops the run.
    using Take = std::function<bool(const QByteArray &text)>;

    // Makes pieces 0 to count - 1 on `threads` threads and hands them to
    // `take` in order. False, the pieces that remain not made, once `take`
    // returns false or `make` throws (memory ran out).
    static bool run(int count, int threads, const Make &make, const Take &take);
};

} // namespace Quillmark
