#pragma once

#include <QByteArray>

namespace Quillmark {

// The encoded bytes of an image that are kept outside memory (for one, in the
// package file the image was read from) and read only when the pixels are
// needed: when the image is shown, exported or saved. Implementations are
// immutable and may be read from any thread, several at once.
class StoredImageBytes {
public:
    virtual ~StoredImageBytes() = default;

    // The bytes; an empty array when they can no longer be read (the file was
    // moved, replaced or damaged).
    virtual QByteArray read() const = 0;

    // read(), telling why there are no bytes: Changing when the file that
    // holds them kept changing while it was read (another program writing
    // it), Gone otherwise.
    enum class Outcome { Read, Gone, Changing };
    virtual Outcome readInto(QByteArray *bytes) const
    {
        *bytes = read();
        return bytes->isEmpty() ? Outcome::Gone : Outcome::Read;
    }
};

} // namespace Quillmark
