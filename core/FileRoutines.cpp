#include "core/FileRoutines.h"

#include "platform/Failure.h"
#include "platform/OwnFiles.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Paths with a NUL cannot name a file; treat them as refused instead of cutting them short.
bool toNative(const QString &path, QByteArray &native)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    native = QFile::encodeName(path);
    return true;
}

void processPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// Creates the file exclusively, 0600; false when something exists at path.
bool writeNewFile(const QByteArray &bytes, const QString &path);

} // namespace

namespace FileRoutines {

bool FileExists(const QString &path)
{
    QByteArray native;
    struct stat status;
    return toNative(path, native) && ::stat(native.constData(), &status) == 0;
}

void WriteBytesIfAbsent(const QByteArray &bytes, const QString &path)
{
    processPendingEvents();
    // Something there that is no file (a dangling link) is never written through.
    if (!FileExists(path) && !writeNewFile(bytes, path))
        Failure::raiseErrno(EEXIST);
}

bool WriteBytesToNewFile(const QByteArray &bytes, const QString &path)
{
    processPendingEvents();
    return writeNewFile(bytes, path);
}

} // namespace FileRoutines

namespace {

bool writeNewFile(const QByteArray &bytes, const QString &path)
{
    QByteArray native;
    if (!toNative(path, native))
        Failure::raiseErrno(ENOENT);
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST)
        return false;
    if (fd < 0)
        Failure::raiseErrno(errno);
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    int error = 0;
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        data += written;
        left -= written;
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        // A half-written file would later pass for a complete one.
        ::unlink(native.constData());
        Failure::raiseErrno(error);
    }
    return true;
}

} // namespace

namespace FileRoutines {

void DeleteFileQuietly(const QString &path)
{
    processPendingEvents();
    QByteArray native;
    if (!toNative(path, native))
        return;
    // A file deleted is no longer the program's to remove at its end: a file of that name made
    // later may be another program's.
    if (::unlink(native.constData()) == 0 || errno == ENOENT) {
        OwnFiles::release(path);
        return;
    }
    try {
        ForceDeleteFile(path);
        OwnFiles::release(path);
    } catch (...) {
        // Deleting is best effort: a file that cannot be removed stays where it is.
    }
}

void ForceDeleteFile(const QString &path)
{
    QByteArray native;
    if (!toNative(path, native))
        Failure::raiseErrno(ENOENT);
    struct stat status;
    if (::lstat(native.constData(), &status) != 0)
        Failure::raiseErrno(errno);
    if (S_ISDIR(status.st_mode))
        Failure::raiseErrno(EISDIR);
    // A file's own mode never decides whether it may be removed (its folder does), so the mode
    // is left alone: a delete that fails leaves the file exactly as it was.
    if (::unlink(native.constData()) != 0)
        Failure::raiseErrno(errno);
}

} // namespace FileRoutines
