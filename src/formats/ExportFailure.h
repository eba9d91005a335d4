#pragma once

#include "model/ThreadScope.h"

#include <QString>

namespace Quillmark {

// Why an export or a package write failed, told by the shared code that found
// it (a picture that kept changing while it was read, a file that could not be
// written) to the caller that reports it: a format handler only answers true
// or false. While an object of this class lives, notes made on the calling
// thread are kept; the last one counts. Objects nest; outside any object a
// note goes nowhere.
class ExportFailure final : public ThreadScope<ExportFailure> {
public:
    ExportFailure() = default;

    // The last reason noted, a sentence naming the file; empty when none was.
    QString reason() const { return m_reason; }
    bool hasReason() const { return !m_reason.isEmpty(); }

    static void note(const QString &reason);

    // The reason for a picture (or other medium) that did not hold still for
    // a read; `source` names it as the user knows it.
    static QString changingSource(const QString &source);

private:
    QString m_reason;
};

} // namespace Quillmark
