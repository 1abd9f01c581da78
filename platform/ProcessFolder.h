#pragma once

#include <QString>

// This running program's own folder inside the private folder (PrivateFolder): run-<pid>-<n>,
// where n tells apart the pid namespaces (containers, sandboxes) whose programs share the folder,
// made beside a lock file, run-<pid>-<n>.lock, that the program holds for as long as it runs. Its
// working
// files go there when TEMP names no folder, and so do the office's scratch files that hold the
// user's address (the picture's PDF), so that two programs running at once never share one. A
// program that was killed cannot remove its folder; the next one to start does, telling a dead
// program's folder from a live one's by whether anybody holds its lock. No lock is ever waited
// for.
class ProcessFolder
{
public:
    ProcessFolder() = delete;

    // The folder, made (mode 0700) at its first use in the private folder that the environment
    // names now. A Failure when the private folder is refused or the folder cannot be made.
    static QString path();
    // Removes what programs of this user that are no longer running left in the private folder.
    // Never fails; a folder that cannot be removed stays.
    static void removeLeftOvers() noexcept;
    // Removes this program's own folders and their locks: every way out does, and so does a
    // normal exit.
    static void removeOwn() noexcept;
};
