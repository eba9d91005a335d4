#include "formats/ExportJournal.h"

#include "formats/SafeWrite.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillmark {

// One journal's file and what was noted in it ahead. Writers take the sinks
// they note into out of the shared list and write without any lock, so that a
// journal's file that stalls holds no other export; the file is closed when
// the last writer lets go of its sink.
struct ExportJournal::Sink {
    Sink(const QString &outputFolder, const QString &journalPath) : folder(outputFolder), journal(journalPath) {}
    ~Sink()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;

    void append(const QByteArray &lines);
    bool notedAhead(const QString &clean) const
    {
        std::lock_guard<std::mutex> guard(notedLock);
        return noted.contains(clean);
    }

    const QString folder;  // clean absolute path of the output folder
    const QString journal; // the journal's path
    std::once_flag opened;
    std::atomic<int> fd{-1}; // opened on the first note; -1 when there is no usable journal
    std::atomic<bool> failed{false};
    mutable std::mutex notedLock;
    QSet<QString> noted; // clean paths noted ahead
};

namespace {

// The live journals. The lock guards the list only: no file is touched under it.
std::mutex &journalsLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::shared_ptr<ExportJournal::Sink>> &liveJournals()
{
    static std::vector<std::shared_ptr<ExportJournal::Sink>> journals;
    return journals;
}

// Whether `path` is absolute and clean already: no empty, "." or ".." part,
// no separator at the end. The paths an export writes are, and cleaning each
// of them again costs more than the note.
bool isCleanAbsolute(QStringView path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.size() < 2 || path.endsWith(QLatin1Char('/')))
        return false;
    for (qsizetype start = 1; start <= path.size();) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        const QStringView part = path.sliced(start, end - start);
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        start = end + 1;
    }
    return true;
}

QString cleanAbsolute(const QString &path)
{
    if (isCleanAbsolute(path))
        return path;
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir(path).absolutePath());
}

// Whether `clean`, a clean absolute path, lies below `folder`.
bool holds(const QString &folder, const QString &clean)
{
    return clean.size() > folder.size() + 1 && clean.startsWith(folder) && clean.at(folder.size()) == QLatin1Char('/');
}

// The live journals whose folder holds `clean`, taken out of the list.
std::vector<std::shared_ptr<ExportJournal::Sink>> journalsHolding(const QString &clean)
{
    std::vector<std::shared_ptr<ExportJournal::Sink>> found;
    std::lock_guard<std::mutex> guard(journalsLock());
    for (const auto &sink : liveJournals()) {
        if (holds(sink->folder, clean))
            found.push_back(sink);
    }
    return found;
}

// The journal line of `relative`, a path below the folder, without its line feed.
QByteArray encodedName(const QString &relative)
{
    return relative.toUtf8().toPercentEncoding("/");
}

// The path relative to the folder that a journal line (its line feed left
// out) names: only a line this program writes, byte for byte, names one.
// Empty for any other line, and for one that would lead out of the folder.
QString relativePathOf(const QByteArray &line)
{
    if (line.isEmpty() || line.size() > ExportJournal::kMaxLineBytes || line.contains('\0'))
        return {};
    const QByteArray decoded = QByteArray::fromPercentEncoding(line);
    if (decoded.contains('\0'))
        return {};
    const QString relative = QString::fromUtf8(decoded);
    if (encodedName(relative) != line)
        return {};
    if (QDir::isAbsolutePath(relative) || relative.startsWith(QLatin1Char('/')))
        return {};
    const QStringList parts = relative.split(QLatin1Char('/'));
    if (parts.contains(QStringLiteral("..")) || parts.contains(QString()) || parts.contains(QStringLiteral(".")))
        return {};
    return relative;
}

// Only a regular file of one link is a journal: anything else at the name
// is no usable journal, and appending to a file linked elsewhere too would
// write into that file.
bool isUsableJournal(const struct stat &info)
{
    return S_ISREG(info.st_mode) && info.st_nlink == 1;
}

// Opens the journal at `path` when it is usable, without ever waiting in
// open(): no link is followed, a FIFO does not wait for its other end, a
// device does not become the controlling terminal. The kind is looked at
// before (so that no device is opened at all) and told again on the
// descriptor (something put there meanwhile). -1 when there is no usable
// journal.
int openJournal(const QByteArray &path, int access)
{
    struct stat info;
    if (::lstat(path.constData(), &info) == 0) {
        if (!isUsableJournal(info))
            return -1;
    } else if (errno != ENOENT || !(access & O_CREAT)) {
        return -1;
    }
    const int fd = ::open(path.constData(), access | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &info) != 0 || !isUsableJournal(info)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Hands every path that a line of the journal read from `fd` names to
// `take`. A line longer than the limit is passed over whole, never taken in
// pieces; a last line without its line feed was cut off while it was
// written and names nothing.
template <typename Take>
void readNames(int fd, Take take)
{
    std::vector<char> chunk(256 * 1024);
    QByteArray line;
    bool overlong = false;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        const char *at = chunk.data();
        const char *const end = at + n;
        while (at < end) {
            const char *feed = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
            const char *stop = feed ? feed : end;
            if (!overlong && line.size() + (stop - at) > ExportJournal::kMaxLineBytes) {
                overlong = true;
                line.clear();
            }
            if (!overlong)
                line.append(at, stop - at);
            if (!feed)
                break;
            if (!overlong) {
                const QString relative = relativePathOf(line);
                if (!relative.isEmpty())
                    take(relative);
            }
            line.clear();
            overlong = false;
            at = feed + 1;
        }
    }
}

// What a folder holds, read once for the many paths noted ahead in it. A name
// in its listing is there; nothing at all is in an empty folder, under any
// spelling. Any other name is looked up on its own: a file system may match
// names regardless of case, and the folder may have changed since it was
// read.
class FolderListing {
public:
    explicit FolderListing(const QByteArray &folder)
    {
        DIR *dir = ::opendir(folder.constData());
        if (!dir)
            return;
        errno = 0;
        while (const struct dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                m_names.insert(QByteArray(entry->d_name));
        }
        m_read = errno == 0;
        ::closedir(dir);
    }

    // Whether nothing lies at `path` (clean and absolute) in this folder.
    bool isFree(const QString &path) const
    {
        if (m_read && m_names.isEmpty())
            return true;
        const QByteArray native = QFile::encodeName(path);
        if (m_read && m_names.contains(native.mid(native.lastIndexOf('/') + 1)))
            return false;
        struct stat present;
        return ::lstat(native.constData(), &present) != 0 && errno == ENOENT;
    }

private:
    bool m_read = false;
    QSet<QByteArray> m_names;
};

// Removes `path` when it is a regular file (not a link, folder, pipe).
void removeRegularFile(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    struct stat info;
    if (::lstat(bytes.constData(), &info) == 0 && S_ISREG(info.st_mode))
        ::unlink(bytes.constData());
}

} // namespace

void ExportJournal::Sink::append(const QByteArray &lines)
{
    // Opened by the first note (the folder may not be there before), then
    // every note is one append.
    std::call_once(opened, [this] {
        fd = openJournal(QFile::encodeName(journal), O_WRONLY | O_CREAT | O_APPEND);
    });
    const int journalFd = fd.load();
    if (journalFd < 0 || failed.load(std::memory_order_relaxed))
        return;
    // One write: a kill leaves whole lines (and at worst a cut last one).
    const char *data = lines.constData();
    qsizetype left = lines.size();
    while (left > 0) {
        const ssize_t n = ::write(journalFd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed.store(true, std::memory_order_relaxed);
            return;
        }
        data += n;
        left -= n;
    }
}

QString ExportJournal::fileName()
{
    return QStringLiteral(".quillmark-export-unfinished");
}

ExportJournal::ExportJournal(const QString &outputFolder)
{
    const QString folder = cleanAbsolute(outputFolder);
    m_sink = std::make_shared<Sink>(folder, folder + QLatin1Char('/') + fileName());
    removeUnfinished();
    std::lock_guard<std::mutex> guard(journalsLock());
    liveJournals().push_back(m_sink);
}

ExportJournal::~ExportJournal()
{
    leave();
}

void ExportJournal::leave()
{
    std::lock_guard<std::mutex> guard(journalsLock());
    auto &journals = liveJournals();
    journals.erase(std::remove(journals.begin(), journals.end(), m_sink), journals.end());
}

void ExportJournal::finish()
{
    leave();
    // Only the journal this export made goes, not what may lie at its name
    // instead (it had none, or something was put there meanwhile).
    const int fd = m_sink->fd.load();
    const QByteArray path = QFile::encodeName(m_sink->journal);
    struct stat made, present;
    if (fd >= 0 && ::fstat(fd, &made) == 0 && ::lstat(path.constData(), &present) == 0 &&
        made.st_dev == present.st_dev && made.st_ino == present.st_ino)
        ::unlink(path.constData());
}

// The files an unfinished export noted, removed where they still lie inside
// the folder, then the journal itself. A kill during this leaves the journal
// for the next export to finish the work.
void ExportJournal::removeUnfinished() const
{
    const QByteArray journalPath = QFile::encodeName(m_sink->journal);
    const int fd = openJournal(journalPath, O_RDONLY);
    if (fd < 0)
        return;
    const QString &folder = m_sink->folder;
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) {
        ::close(fd);
        return;
    }
    // Whether a folder, links resolved, lies inside the output folder.
    QHash<QString, bool> inside;
    readNames(fd, [&](const QString &relative) {
        const QString path = folder + QLatin1Char('/') + relative;
        const QString parent = QFileInfo(path).path();
        auto known = inside.constFind(parent);
        if (known == inside.cend()) {
            const QString canonical = QFileInfo(parent).canonicalFilePath();
            known = inside.insert(parent, !canonical.isEmpty() && (canonical == root || holds(root, canonical)));
        }
        if (!known.value())
            return;
        removeRegularFile(path);
        removeRegularFile(path + temporaryFileSuffix());
    });
    ::close(fd);
    ::unlink(journalPath.constData());
}

void ExportJournal::noteWrite(const QString &path)
{
    const QString clean = cleanAbsolute(path);
    for (const auto &sink : journalsHolding(clean)) {
        if (!sink->notedAhead(clean))
            sink->append(encodedName(clean.mid(sink->folder.size() + 1)) + '\n');
    }
}

void ExportJournal::noteAhead(const QStringList &paths)
{
    std::vector<QString> cleanPaths;
    cleanPaths.reserve(size_t(paths.size()));
    for (const QString &path : paths)
        cleanPaths.push_back(cleanAbsolute(path));
    std::vector<std::shared_ptr<Sink>> sinks;
    {
        std::lock_guard<std::mutex> guard(journalsLock());
        sinks = liveJournals();
    }
    // The folders the paths lie in, each read once (the paths of one folder
    // mostly come together).
    QHash<QString, std::shared_ptr<const FolderListing>> listings;
    const auto listingOf = [&listings](const QString &folder) {
        auto &listing = listings[folder];
        if (!listing)
            listing = std::make_shared<const FolderListing>(QFile::encodeName(folder));
        return listing;
    };
    for (const auto &sink : sinks) {
        std::vector<const QString *> candidates;
        {
            std::lock_guard<std::mutex> guard(sink->notedLock);
            for (const QString &clean : cleanPaths) {
                if (holds(sink->folder, clean) && !sink->noted.contains(clean))
                    candidates.push_back(&clean);
            }
        }
        QByteArray lines;
        QStringList noted;
        noted.reserve(qsizetype(candidates.size()));
        QString lastFolder;
        std::shared_ptr<const FolderListing> listing;
        for (const QString *candidate : candidates) {
            const QString &clean = *candidate;
            // A file already there may be the source itself, which no export
            // may ever take for its own: the writer notes what it replaces.
            const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
            const QStringView folder = QStringView(clean).left(slash);
            if (!listing || folder != lastFolder) {
                lastFolder = folder.toString();
                listing = listingOf(lastFolder);
            }
            if (!listing->isFree(clean))
                continue;
            lines.append(encodedName(clean.mid(sink->folder.size() + 1)) + '\n');
            noted.append(clean);
        }
        if (lines.isEmpty())
            continue;
        // Marked only once written: a writer that finds a path noted ahead
        // makes its file at once.
        sink->append(lines);
        std::lock_guard<std::mutex> guard(sink->notedLock);
        sink->noted.reserve(sink->noted.size() + noted.size());
        for (const QString &clean : noted)
            sink->noted.insert(clean);
    }
}

bool ExportJournal::isWatching(const QString &path)
{
    const QString clean = cleanAbsolute(path);
    const auto sinks = journalsHolding(clean);
    return std::any_of(sinks.cbegin(), sinks.cend(),
                       [&clean](const std::shared_ptr<Sink> &sink) { return !sink->notedAhead(clean); });
}

} // namespace Quillmark
