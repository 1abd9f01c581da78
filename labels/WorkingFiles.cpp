#include "labels/WorkingFiles.h"

#include "platform/Failure.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString shown(const QByteArray &path)
{
    return QFile::decodeName(path);
}

// XDG_RUNTIME_DIR when it names a folder; relative values are ignored, as the XDG rules say.
QByteArray runtimeFolder()
{
    QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    struct stat status;
    if (!folder.startsWith('/') || ::stat(folder.constData(), &status) != 0 ||
        !S_ISDIR(status.st_mode))
        return {};
    return folder;
}

// The folder used when TEMP gives none. Shared places such as /tmp are never used directly:
// another user could plant or read the files there.
QString privateFolder()
{
    const QByteArray runtime = runtimeFolder();
    const QByteArray folder = runtime.isEmpty()
                                  ? "/tmp/corvenna-" + QByteArray::number(::geteuid())
                                  : (runtime == "/" ? QByteArray() : runtime) + "/corvenna";

    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        throw Failure(QStringLiteral("The temporary folder %1 could not be created: %2")
                          .arg(shown(folder), Failure::systemMessage(error)));
    }

    // lstat, not stat: a link would lead the files to a place someone else chose.
    struct stat status;
    if (::lstat(folder.constData(), &status) != 0) {
        const int error = errno;
        throw Failure(QStringLiteral("The temporary folder %1 cannot be used: %2")
                          .arg(shown(folder), Failure::systemMessage(error)));
    }
    if (S_ISLNK(status.st_mode))
        throw Failure(QStringLiteral("The temporary folder %1 is refused: it is a symbolic link.")
                          .arg(shown(folder)));
    if (!S_ISDIR(status.st_mode))
        throw Failure(QStringLiteral("The temporary folder %1 is refused: it is not a folder.")
                          .arg(shown(folder)));
    if (status.st_uid != ::geteuid())
        throw Failure(
            QStringLiteral("The temporary folder %1 is refused: it belongs to another user.")
                .arg(shown(folder)));
    if ((status.st_mode & 077) != 0)
        throw Failure(QStringLiteral("The temporary folder %1 is refused: other users have access "
                                     "to it (permissions %2, expected 700).")
                          .arg(shown(folder))
                          .arg(status.st_mode & 0777, 3, 8, QLatin1Char('0')));
    return shown(folder);
}

} // namespace

QString WorkingFiles::temporaryFolder()
{
    const QByteArray temp = qgetenv("TEMP");
    if (!temp.isEmpty())
        return QFile::decodeName(temp);
    return privateFolder();
}

QString WorkingFiles::templatePath()
{
    return temporaryFolder() + QStringLiteral("/template.dot");
}

QString WorkingFiles::documentPath(const QString &name)
{
    return temporaryFolder() + QLatin1Char('/') + name + QStringLiteral(".doc");
}

QString WorkingFiles::picturePath()
{
    return temporaryFolder() + QStringLiteral("/temp.bmp");
}
