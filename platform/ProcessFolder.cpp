#include "platform/ProcessFolder.h"

#include "platform/Failure.h"
#include "platform/LockWithin.h"
#include "platform/PrivateFolder.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *Prefix = "run-";
constexpr const char *LockSuffix = ".lock";

struct Held
{
    QByteArray folder; // <private folder>/run-<pid>-<n>
    int lock = -1;     // run-<pid>-<n>.lock, locked
};

struct Own
{
    // Timed: the way out waits for it only so long (a thread may hold it in a call on a disk
    // that does not answer), and then leaves the folders to the next start.
    std::mutex mutex;
    std::vector<Held> folders;
};

Own &own()
{
    static Own *const all = new Own; // usable until the very end
    return *all;
}

int removeEntry(const char *path, const struct stat *, int, FTW *)
{
    ::remove(path);
    return 0; // on with the rest, whatever one entry did
}

// Removes a file or a folder with everything in it, never following a link.
void removeTree(const QByteArray &path)
{
    ::nftw(path.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool sameFile(int fd, const QByteArray &path)
{
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Takes the lock file of a folder, made when missing: waits for it when wait is set, else gives
// up at once when somebody holds it (-1). Whoever holds it may remove the folder and then the
// lock file; a lock taken on a file that was removed meanwhile is taken again on the new one.
int takeLock(const QByteArray &lock, bool wait)
{
    for (int tries = 0; tries < 100; ++tries) {
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return -1;
        int locked;
        do
            locked = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked == 0 && sameFile(fd, lock))
            return fd;
        ::close(fd);
        if (locked != 0)
            return -1;
    }
    return -1;
}

// run-<pid>-<number of the pid namespace>: programs in two containers that share the private
// folder may have the same pid, never the same pair. (Without the namespace's number, a number
// drawn at random stands in for it.)
QByteArray nameOfThisProcess()
{
    static const QByteArray space = [] {
        struct stat status;
        if (::stat("/proc/self/ns/pid", &status) == 0)
            return QByteArray::number(quint64(status.st_ino));
        std::random_device random;
        return QByteArray::number(quint64(random()) << 32 | random());
    }();
    return QByteArray(Prefix) + QByteArray::number(::getpid()) + '-' + space;
}

// Whether name is one a program gives its folder (run-<pid>-<number>, or run-<pid> as before).
bool isFolderName(const QByteArray &name)
{
    if (!name.startsWith(Prefix))
        return false;
    const QList<QByteArray> parts = name.mid(int(qstrlen(Prefix))).split('-');
    if (parts.size() > 2)
        return false;
    for (const QByteArray &part : parts) {
        bool number = false;
        part.toULongLong(&number);
        if (!number || part.startsWith('+'))
            return false;
    }
    return true;
}

// The folder of this process under privateFolder, while it still holds it as it was made.
bool stillHeld(const Held &held)
{
    struct stat status;
    return sameFile(held.lock, held.folder + LockSuffix) &&
           ::lstat(held.folder.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

void release(Held &held)
{
    removeTree(held.folder);
    if (sameFile(held.lock, held.folder + LockSuffix))
        ::unlink((held.folder + LockSuffix).constData());
    ::close(held.lock);
}

} // namespace

QString ProcessFolder::path()
{
    const QByteArray folder =
        QFile::encodeName(PrivateFolder::ofUser()) + '/' + nameOfThisProcess();
    Own &all = own();
    std::lock_guard lock(all.mutex);
    for (auto it = all.folders.begin(); it != all.folders.end(); ++it) {
        if (it->folder != folder)
            continue;
        if (stillHeld(*it))
            return QFile::decodeName(folder);
        release(*it); // removed from under us: made again below
        all.folders.erase(it);
        break;
    }
    Held held;
    held.folder = folder;
    // Never waited for (the way out needs the lock held here): nobody else can hold it but a
    // program of the same name, which cannot be.
    held.lock = takeLock(folder + LockSuffix, false);
    if (held.lock < 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        throw Failure(QStringLiteral("The temporary folder %1 could not be created: %2")
                          .arg(QFile::decodeName(folder), Failure::systemMessage(error)));
    }
    // A folder of that name was left by an earlier program with the same process number, which
    // has ended: its lock was free.
    removeTree(folder);
    try {
        PrivateFolder::make(folder);
    } catch (...) {
        ::unlink((folder + LockSuffix).constData());
        ::close(held.lock);
        throw;
    }
    static const bool atExit = std::atexit([] { removeOwn(); }) == 0;
    Q_UNUSED(atExit);
    all.folders.push_back(held);
    return QFile::decodeName(folder);
}

void ProcessFolder::removeLeftOvers() noexcept
{
    QByteArray privateFolder;
    try {
        privateFolder = QFile::encodeName(PrivateFolder::ofUser());
    } catch (...) {
        return; // no private folder of ours: nothing of ours can be in it
    }
    const QByteArray mine = nameOfThisProcess();
    std::vector<QByteArray> names;
    if (DIR *entries = ::opendir(privateFolder.constData())) {
        while (const dirent *entry = ::readdir(entries)) {
            QByteArray name(entry->d_name);
            if (name.endsWith(LockSuffix))
                name.chop(int(qstrlen(LockSuffix)));
            if (isFolderName(name) && name != mine &&
                std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
        ::closedir(entries);
    }
    for (const QByteArray &name : names) {
        const QByteArray folder = privateFolder + '/' + name;
        // Only a folder whose lock nobody holds: its program has ended.
        const int lock = takeLock(folder + LockSuffix, false);
        if (lock < 0)
            continue;
        removeTree(folder);
        ::unlink((folder + LockSuffix).constData());
        ::close(lock);
    }
}

void ProcessFolder::removeOwn() noexcept
{
    Own &all = own();
    if (!lockWithin(all.mutex, std::chrono::milliseconds(200)))
        return; // held by a thread that is stuck: the next start removes them
    const std::unique_lock lock(all.mutex, std::adopt_lock);
    for (Held &held : all.folders)
        release(held);
    all.folders.clear();
}
