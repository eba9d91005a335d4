#include "model/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quillmark {

namespace {

// The descriptor of `path` opened for reading when it names a regular file,
// with its status; -1 with the reason otherwise.
int openRegularDescriptor(const QString &path, FileRefusal *refusal, struct stat *info)
{
    *refusal = FileRefusal::None;
    if (path.isEmpty()) {
        *refusal = FileRefusal::NoName;
        return -1;
    }
    // open() follows symbolic links; O_NONBLOCK keeps a named pipe without a
    // writer from holding the open, and fstat then tells pipes, sockets,
    // devices and folders from files on the descriptor itself.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
            *refusal = FileRefusal::Missing;
            break;
        case EACCES:
        case EPERM:
            *refusal = FileRefusal::NoPermission;
            break;
        default:
            *refusal = FileRefusal::Unreadable;
        }
        return -1;
    }
    *info = {};
    const bool stated = ::fstat(fd, info) == 0;
    if (!stated || !S_ISREG(info->st_mode)) {
        *refusal = S_ISDIR(info->st_mode) ? FileRefusal::Folder : FileRefusal::NotRegular;
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never wait; the flag goes for good measure. It
    // was the only status flag the file was opened with, so none is kept.
    ::fcntl(fd, F_SETFL, 0);
    return fd;
}

// Reads up to `count` bytes at the descriptor's position; fewer only at the
// end of the file. False on an error.
bool readUpTo(int fd, char *out, qint64 count, qint64 *got)
{
    *got = 0;
    while (*got < count) {
        const ssize_t n = ::read(fd, out + *got, size_t(count - *got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        *got += n;
    }
    return true;
}

} // namespace

FileRefusal openRegularFileOrSay(QFile &file, const QString &path)
{
    FileRefusal refusal;
    struct stat info {};
    const int fd = openRegularDescriptor(path, &refusal, &info);
    if (fd < 0)
        return refusal;
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return FileRefusal::Unreadable;
    }
    return FileRefusal::None;
}

bool openRegularFile(QFile &file, const QString &path)
{
    return openRegularFileOrSay(file, path) == FileRefusal::None;
}

QByteArray readRegularFileHead(const QString &path, qint64 count, qint64 *fileSize)
{
    if (fileSize)
        *fileSize = -1;
    FileRefusal refusal;
    struct stat info {};
    const int fd = openRegularDescriptor(path, &refusal, &info);
    if (fd < 0)
        return {};
    if (fileSize)
        *fileSize = qint64(info.st_size);
    // Files of the kernel's own (under /proc) tell a size of 0 and have more.
    constexpr qint64 unknownSizeRead = 64 * 1024;
    const qint64 room = info.st_size > 0 ? qint64(info.st_size) : unknownSizeRead;
    QByteArray head(std::clamp<qint64>(count, 0, room), Qt::Uninitialized);
    qint64 got = 0;
    const bool ok = readUpTo(fd, head.data(), head.size(), &got);
    ::close(fd);
    if (!ok)
        return {};
    head.truncate(got);
    return head;
}

WholeFileRead readRegularFileWhole(const QString &path, qint64 maxBytes, QByteArray *out)
{
    out->clear();
    FileRefusal refusal;
    struct stat info {};
    const int fd = openRegularDescriptor(path, &refusal, &info);
    if (fd < 0)
        return WholeFileRead::CannotOpen;
    if (qint64(info.st_size) > maxBytes) {
        ::close(fd);
        return WholeFileRead::TooLarge;
    }
    // The file may grow while it is read: never take more than the bound
    // (one byte more tells that it was passed).
    const qint64 wanted = std::min(maxBytes, qint64(info.st_size)) + 1;
    QByteArray bytes(wanted, Qt::Uninitialized);
    qint64 got = 0;
    const bool ok = readUpTo(fd, bytes.data(), wanted, &got);
    ::close(fd);
    if (!ok)
        return WholeFileRead::ReadError;
    if (got > maxBytes)
        return WholeFileRead::TooLarge;
    bytes.truncate(got);
    *out = std::move(bytes);
    return WholeFileRead::Ok;
}

namespace {

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + qint64(time.tv_nsec);
}

// The clock the kernel stamps file times with.
qint64 stampClockNow()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return nanoseconds(now);
}

// How far a file's stamps must lie behind the stamp clock before a read of it
// begins: several of the clock's ticks, and more than a write of a picture
// takes where no lock holds the read back until the write has ended.
qint64 settleTime()
{
    static const qint64 settle = [] {
        struct timespec tick {};
        ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
        return std::max<qint64>(25 * 1000 * 1000, 3 * nanoseconds(tick));
    }();
    return settle;
}

// The reads a changing file is given, and the waiting for it to settle.
constexpr int kSteadyAttempts = 4;
constexpr qint64 kMostSettleWait = 1000LL * 1000 * 1000;

// How long until the stamps of a file with status `info` have settled; 0 when
// they have. A stamp close ahead of the clock is young too (some file systems
// stamp with a finer clock); one far from it in either direction (a time set
// by hand, a clock put back) is old: any write now leaves another stamp.
qint64 timeToSettle(const struct stat &info)
{
    const qint64 settle = settleTime();
    const qint64 now = stampClockNow();
    qint64 wait = 0;
    for (const struct timespec &stamp : {info.st_ctim, info.st_mtim}) {
        const qint64 age = now - nanoseconds(stamp);
        if (age > -settle && age < settle)
            wait = std::max(wait, settle - age);
    }
    return wait;
}

bool sameStamps(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

SteadyRead readSteadily(int fd, FunctionRef<bool(qint64 size)> readOnce, const struct stat *known)
{
    qint64 waited = 0;
    for (int attempt = 0; attempt < kSteadyAttempts;) {
        struct stat before {};
        if (known)
            before = *std::exchange(known, nullptr);
        else if (::fstat(fd, &before) != 0)
            return SteadyRead::Failed;
        if (const qint64 wait = timeToSettle(before); wait > 0) {
            if (waited >= kMostSettleWait)
                return SteadyRead::Changing;
            std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
            waited += wait;
            continue;
        }
        ++attempt;
        // A write under way holds the file's lock, which a seek for data
        // waits for where the file system takes it. The seek leaves the
        // offset at the first data: 0 but in a file that starts with a hole.
        if (::lseek(fd, 0, SEEK_DATA) != 0 && ::lseek(fd, 0, SEEK_SET) != 0)
            return SteadyRead::Failed;
        const bool read = readOnce(qint64(before.st_size));
        struct stat after {};
        if (::fstat(fd, &after) != 0)
            return SteadyRead::Failed;
        if (!sameStamps(before, after))
            continue;
        return read ? SteadyRead::Steady : SteadyRead::Failed;
    }
    return SteadyRead::Changing;
}

MediaFileRead readMediaFileSteadily(const QString &path, qint64 maxBytes, QByteArray *out)
{
    out->clear();
    FileRefusal refusal;
    struct stat info {};
    const int fd = openRegularDescriptor(path, &refusal, &info);
    if (fd < 0)
        return MediaFileRead::CannotOpen;
    if (qint64(info.st_size) > maxBytes) {
        ::close(fd);
        return MediaFileRead::TooLarge;
    }
    QByteArray bytes;
    bool tooLarge = false;
    const SteadyRead read = readSteadily(
        fd,
        [&](qint64 size) {
            tooLarge = size > maxBytes;
            if (tooLarge)
                return true;
            return readWholeDescriptor(fd, size, &bytes);
        },
        &info);
    ::close(fd);
    switch (read) {
    case SteadyRead::Changing:
        return MediaFileRead::Changing;
    case SteadyRead::Failed:
        return MediaFileRead::ReadError;
    case SteadyRead::Steady:
        break;
    }
    if (tooLarge)
        return MediaFileRead::TooLarge;
    *out = bytes.isNull() ? QByteArray("", 0) : std::move(bytes);
    return MediaFileRead::Ok;
}

bool readFileAt(QFile &file, qint64 offset, char *out, qint64 length)
{
    return readDescriptorAt(file.handle(), offset, out, length);
}

qint64 readDescriptorUpTo(int fd, qint64 offset, char *out, qint64 count)
{
    if (fd < 0 || offset < 0 || count < 0)
        return -1;
    qint64 got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, out + got, size_t(count - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

bool readWholeDescriptor(int fd, qint64 size, QByteArray *bytes)
{
    bytes->resize(qsizetype(size + 1));
    if (readDescriptorUpTo(fd, 0, bytes->data(), size + 1) != size)
        return false;
    bytes->resize(qsizetype(size));
    return true;
}

bool readDescriptorAt(int fd, qint64 offset, char *out, qint64 length)
{
    return length >= 0 && readDescriptorUpTo(fd, offset, out, length) == length;
}

bool endsAt(int fd, qint64 size)
{
    char beyond;
    ssize_t n;
    do {
        n = ::pread(fd, &beyond, 1, off_t(size));
    } while (n < 0 && errno == EINTR);
    return n == 0;
}

} // namespace Quillmark
