#pragma once

#include "model/FunctionRef.h"

#include <QByteArray>
#include <QString>

class QFile;
struct stat;

namespace Quillmark {

// Opens `path` for reading only when it names a regular file, after following
// symbolic links. Folders, pipes, sockets and devices are refused before they
// are opened: a named pipe would block the reader until some other program
// writes to it, and a device may never end.
// One open and one fstat: the file is opened without waiting (a pipe cannot
// block the open), its kind checked on the open descriptor (no race with a
// swap of the file in between), and only then handed to `file`.
bool openRegularFile(QFile &file, const QString &path);

// Why openRegularFile refused a path.
enum class FileRefusal { None, NoName, Missing, Folder, NotRegular, NoPermission, Unreadable };
FileRefusal openRegularFileOrSay(QFile &file, const QString &path);

// At most the first `count` bytes of a regular file; empty when it is none or
// cannot be read. `fileSize` gets its size when it is opened, else -1.
// Open, fstat, read and close: nothing else touches the disk.
QByteArray readRegularFileHead(const QString &path, qint64 count, qint64 *fileSize = nullptr);

// A regular file read whole in as few system calls as that takes, when it
// holds at most `maxBytes` (also when it grows while it is read).
enum class WholeFileRead { Ok, CannotOpen, TooLarge, ReadError };
WholeFileRead readRegularFileWhole(const QString &path, qint64 maxBytes, QByteArray *out);

// Reading a file that another program may be rewriting in place (a picture
// saved again by an editor while an export copies it).
//
// The kernel stamps a file's modification and change times when a write
// begins, from a clock that moves in ticks of a few milliseconds: a read that
// overlaps a write sees the same stamps before and after it, and a write in the
// same tick as the one before leaves the stamps as they were. So a read counts
// only when
//  - it begins once the file's change stamps lie the settle time behind that
//    same clock (a younger file is waited for), so that any write that starts
//    during the read leaves other stamps;
//  - the writes already under way have ended: a seek for data waits for them
//    on the file systems that hold a write's lock against it for the whole
//    write (ext4 does; tmpfs does not); elsewhere a write must end within the
//    settle time;
//  - device, inode, size and both times, to the nanosecond, are the same after
//    it as before.
// A file that does not hold still for a read within a few reads and about a
// second of waiting is changing. What no reader can tell is a change that
// leaves the stamps as they were: a writer that sets both times back (only the
// system clock's owner can), or writes through a mapping that reach the file
// only later.
enum class SteadyRead { Steady, Changing, Failed };

// Runs `readOnce` on the open regular file `fd` until one run read it while it
// held still. Each run reads the file whole from offset 0 (where `fd` is left
// for it), given the size the file had when the run began, and starts afresh
// (what an earlier run produced is the callee's to drop). A run that returns
// false failed, unless the file changed under it (cut short, say): then it is
// run again. `known`, when given, is the status fstat gave for `fd` just
// before (the caller's own look at the file): the first run starts from it
// instead of asking again.
SteadyRead readSteadily(int fd, FunctionRef<bool(qint64 size)> readOnce, const struct stat *known = nullptr);

// A regular file read whole with readSteadily, when it holds at most `maxBytes`.
enum class MediaFileRead { Ok, CannotOpen, TooLarge, ReadError, Changing };
MediaFileRead readMediaFileSteadily(const QString &path, qint64 maxBytes, QByteArray *out);

// Reads the open `fd` whole into `bytes`, given that it holds `size` bytes:
// false when it ends before or goes on after. One read tells both (`bytes`
// has room for a byte more meanwhile); a buffer used again keeps its room.
bool readWholeDescriptor(int fd, qint64 size, QByteArray *bytes);

// Reads up to `count` bytes at `offset` of the open `fd` without moving its
// position, fewer only where the file ends; -1 on an error.
qint64 readDescriptorUpTo(int fd, qint64 offset, char *out, qint64 count);

// Reads exactly `length` bytes at `offset` of the open `file` without moving
// its position; false on an error or when the file ends before.
bool readFileAt(QFile &file, qint64 offset, char *out, qint64 length);
// The same on an open file descriptor.
bool readDescriptorAt(int fd, qint64 offset, char *out, qint64 length);

// Whether the file open at `fd` ends at `size`: nothing is read there.
bool endsAt(int fd, qint64 size);

} // namespace Quillmark
