#include "platform/PrivateFolder.h"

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

} // namespace

QString PrivateFolder::ofUser(std::size_t maximumLength)
{
    const QByteArray runtime = runtimeFolder();
    QByteArray folder =
        runtime.isEmpty() ? QByteArray() : (runtime == "/" ? QByteArray() : runtime) + "/corvenna";
    if (folder.isEmpty() || std::size_t(folder.size()) > maximumLength)
        folder = "/tmp/corvenna-" + QByteArray::number(::geteuid());
    make(folder);
    return shown(folder);
}

void PrivateFolder::make(const QByteArray &folder)
{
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
}
