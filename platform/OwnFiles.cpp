/*
 * Keeps one mutex-guarded set of paths for the whole process, filled by hold and thinned by
 * release. removeAll deletes from disk what is still in it, then calls ProcessFolder. Paths match
 * by their encoded bytes, so release needs the spelling given to hold.
 */
#include "platform/OwnFiles.h"

#include "platform/ProcessFolder.h"

#include <QFile>

#include <ftw.h>
#include <mutex>
#include <set>
#include <stdio.h>

namespace {

struct Held
{
    std::mutex mutex;
    // A path held twice is one entry: a single release drops it.
    std::set<QByteArray> paths;
};

Held &held()
{
    static Held *const all = new Held; // usable until the very end
    return *all;
}

int removeEntry(const char *path, const struct stat *, int, FTW *)
{
    ::remove(path);
    // Any other value would end the walk at the first entry.
    return 0;
}

} // namespace

namespace OwnFiles {

void hold(const QString &path)
{
    if (path.isEmpty())
        return;
    Held &all = held();
    std::lock_guard lock(all.mutex);
    all.paths.insert(QFile::encodeName(path));
}

void release(const QString &path)
{
    Held &all = held();
    std::lock_guard lock(all.mutex);
    all.paths.erase(QFile::encodeName(path));
}

void removeAll() noexcept
{
    {
        Held &all = held();
        std::lock_guard lock(all.mutex);
        // A folder with everything in it; never through a link.
        for (const QByteArray &path : all.paths)
            ::nftw(path.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
        all.paths.clear();
    }
    // Called after the block, with the mutex already unlocked.
    ProcessFolder::removeOwn();
}

} // namespace OwnFiles
