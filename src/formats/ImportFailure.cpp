/*
 * Words each kind of import damage and hands it to note(), which stores it in every ImportFailure
 * open on the calling thread. The helpers differ only in their text; each new note overwrites the
 * stored reason, so the last damage met is the one kept.
 */
#include "formats/ImportFailure.h"

#include <QDir>
#include <QXmlStreamReader>

namespace Quillmark {

void ImportFailure::note(const QString &file, const QString &what)
{
    // Outside any open object nothing is kept, so the reason is not even built.
    if (!anyOpen())
        return;
    const QString reason = file.isEmpty() ? what : QDir::toNativeSeparators(file) + QStringLiteral(": ") + what;
    // Nested objects all receive the same text, each replacing what it held before.
    forEachOpen([&reason](ImportFailure &scope) { scope.m_reason = reason; });
}

void ImportFailure::noteCannotOpen(const QString &file)
{
    note(file, QStringLiteral("the file cannot be opened."));
}

void ImportFailure::noteCannotLoad(const QString &file, qint64 maxBytes)
{
    // The bound shows in whole MiB by integer division: 3,000,000 bytes shows as 2.
    note(file, QStringLiteral("the file cannot be opened or read, or it is larger than %1 MiB.")
                   .arg(maxBytes / (1024 * 1024)));
}

void ImportFailure::noteDamagedJson(const QString &file)
{
    note(file, QStringLiteral("the file is not valid JSON (damaged or cut short)."));
}

void ImportFailure::noteDamagedXml(const QString &file, const QXmlStreamReader &xml)
{
    // With no parse error the XML was well formed, but its elements were not what the reader
    // looked for.
    if (!xml.hasError()) {
        note(file, QStringLiteral("the file does not hold the XML this format expects."));
        return;
    }
    note(file, QStringLiteral("damaged XML at line %1, column %2: %3")
                   .arg(xml.lineNumber())
                   .arg(xml.columnNumber())
                   .arg(xml.errorString()));
}

void ImportFailure::noteLineTooLong(const QString &file, qint64 line, qint64 maxBytes)
{
    note(file, QStringLiteral("line %1 is longer than %2 MiB (damaged file).").arg(line).arg(maxBytes / (1024 * 1024)));
}

void ImportFailure::noteNothingFound(const QString &file)
{
    note(file, QStringLiteral("no annotated image could be read from it."));
}

} // namespace Quillmark
