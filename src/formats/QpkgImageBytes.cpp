/*
 * Reads one stored image's bytes back from its package on demand. Each read reopens the package
 * file and, inside readSteadily, a fresh read-only connection, so a package being written
 * meanwhile is read again once it holds still. The row must still match by row id, byte length and
 * derived file name, else nothing comes back.
 */
#include "formats/QpkgImageBytes.h"

#include "formats/QpkgConnection.h"
#include "formats/QpkgHandler.h"
#include "model/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

namespace Quillmark {

QpkgImageBytes::QpkgImageBytes(const QString &packagePath, qint64 rowId, const QString &fileName, qint64 length)
    : m_packagePath(QFileInfo(packagePath).absoluteFilePath()), m_rowId(rowId), m_fileName(fileName), m_length(length)
{
}

QByteArray QpkgImageBytes::read() const
{
    QByteArray bytes;
    readInto(&bytes);
    return bytes;
}

StoredImageBytes::Outcome QpkgImageBytes::readInto(QByteArray *bytes) const
{
    bytes->clear();
    QFile package;
    if (!openRegularFile(package, m_packagePath))
        return Outcome::Gone;
    const SteadyRead read = readSteadily(package.handle(), [&](qint64) {
        *bytes = readRow();
        return true;
    });
    if (read == SteadyRead::Changing) {
        // Bytes from a state that kept changing are dropped rather than handed back.
        bytes->clear();
        return Outcome::Changing;
    }
    // An empty result, for whatever reason, is reported as Gone.
    return bytes->isEmpty() ? Outcome::Gone : Outcome::Read;
}

QByteArray QpkgImageBytes::readRow() const
{
    QpkgConnection connection(m_packagePath, true);
    if (!connection.isOpen() || !connection.hasPlainTable(QStringLiteral("images")))
        return {};
    // The row must still hold as many bytes as when it was read; only then
    // may a value of that size come out of the connection.
    const QpkgConnection::ValueAllowance allowance(connection, m_length);
    QSqlQuery select(connection.database());
    select.setForwardOnly(true);
    if (!select.prepare(QStringLiteral("SELECT filename, bytes FROM images WHERE rowid=? AND length(bytes)=?")))
        return {};
    select.bindValue(0, m_rowId);
    select.bindValue(1, m_length);
    if (!select.exec() || !select.next())
        return {};
    // Compared through mediaFileName, so an unnamed row still matches the "image_<rowid>" name it
    // was given when first read.
    if (QpkgHandler::mediaFileName(select.value(0).toString(), "image", m_rowId) != m_fileName)
        return {};
    return select.value(1).toByteArray();
}

} // namespace Quillmark
