#include "platform/PrivateFolder.h"

#include "platform/Failure.h"
#include "platform/LockWithin.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <shared_mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString shown(const QByteArray &path)
{
    return QFile::decodeName(path);
}

// The folder made for this run when the user's folder in /tmp is held by someone else. Once
// made, the run keeps to it, so that a path built earlier still names the same place.
struct FolderOfRun
{
    std::mutex mutex; // waited for only so long on the way out: see removeFolderOfRun
    QByteArray path;
    bool removed = false;
};

// Taken shared by each Writing, and whole by the removal of the folder made for this run.
std::shared_mutex &writingGate()
{
    static auto *const gate = new std::shared_mutex; // usable until the very end
    return *gate;
}

// How long the way out waits for a writing under way, or for a thread that makes the folder,
// before it goes on without: such a thread may be stuck in a call on a disk that does not answer,
// and the program ends all the same.
constexpr std::chrono::milliseconds wayOutWait(150);

FolderOfRun &folderOfRun()
{
    // Never destroyed: the exit handler that removes the folder may run after static objects go.
    static FolderOfRun *const folder = new FolderOfRun;
    return *folder;
}

// XDG_RUNTIME_DIR when it is a folder that only this user can reach and that can be written:
// no link, the user's own, mode 0700. Anything else (another user's after `su` without `-`,
// /tmp itself, a read-only one) would leave the files open to others or every press failing.
QByteArray runtimeFolder()
{
    QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    struct stat status;
    if (!folder.startsWith('/') || folder == "/" || ::lstat(folder.constData(), &status) != 0 ||
        !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & 0777) != 0700 ||
        ::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return {};
    return folder;
}

// Takes /tmp/corvenna-<uid>: made when missing; when it is there, it is used only if it is a
// folder of this user's that nobody else could have written to, and closed again (0700) when
// others could read or enter it. False when someone else holds the name. The checks go through
// one open descriptor, so that the folder checked is the folder mended.
bool takeFolderInTmp(const QByteArray &folder)
{
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    const int descriptor =
        ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false; // a link or not a folder
    struct stat status;
    bool ours = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode) &&
                status.st_uid == ::geteuid() && (status.st_mode & 022) == 0;
    if (ours && (status.st_mode & 07777) != 0700)
        ours = ::fchmod(descriptor, 0700) == 0;
    ::close(descriptor);
    return ours;
}

QByteArray makeFolderOfRun()
{
    QByteArray pattern = "/tmp/corvenna-" + QByteArray::number(::geteuid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        const int error = errno;
        throw Failure(QStringLiteral("The temporary folder %1 could not be created: %2")
                          .arg(shown(pattern), Failure::systemMessage(error)));
    }
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(&PrivateFolder::removeFolderOfRun); });
    return pattern;
}

} // namespace

QString PrivateFolder::ofUser(std::size_t maximumLength)
{
    const QByteArray runtime = runtimeFolder();
    if (!runtime.isEmpty()) {
        const QByteArray folder = runtime + "/corvenna";
        if (std::size_t(folder.size()) <= maximumLength) {
            make(folder);
            return shown(folder);
        }
    }
    FolderOfRun &ofRun = folderOfRun();
    std::lock_guard lock(ofRun.mutex);
    if (ofRun.path.isEmpty()) {
        const QByteArray folder = "/tmp/corvenna-" + QByteArray::number(::geteuid());
        if (takeFolderInTmp(folder))
            return shown(folder);
        if (ofRun.removed)
            throw Failure(QStringLiteral("The program is ending."));
        ofRun.path = makeFolderOfRun();
    }
    return shown(ofRun.path);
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

PrivateFolder::Writing::Writing()
{
    writingGate().lock_shared();
}

PrivateFolder::Writing::~Writing()
{
    writingGate().unlock_shared();
}

void PrivateFolder::Writing::require() const
{
    FolderOfRun &ofRun = folderOfRun();
    std::lock_guard lock(ofRun.mutex);
    if (ofRun.removed)
        throw Failure(QStringLiteral("The program is ending."));
}

void PrivateFolder::removeFolderOfRun()
{
    // Neither wait is for ever (see wayOutWait): without the gate the folder is removed all the
    // same, as a stuck writing may never end; without the lock, nothing is known of the folder
    // (it is being made), and it is left.
    std::unique_lock writing(writingGate(), std::defer_lock);
    if (lockWithin(writingGate(), wayOutWait))
        writing = std::unique_lock(writingGate(), std::adopt_lock);
    FolderOfRun &ofRun = folderOfRun();
    if (!lockWithin(ofRun.mutex, wayOutWait))
        return;
    const std::unique_lock lock(ofRun.mutex, std::adopt_lock);
    if (ofRun.removed)
        return;
    // From here on none is made, nor written into.
    ofRun.removed = true;
    if (!ofRun.path.isEmpty())
        QDir(shown(ofRun.path)).removeRecursively(); // links inside removed, never followed
}
