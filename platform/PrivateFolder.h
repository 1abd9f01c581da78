#pragma once

#include <QString>

#include <cstddef>

// A folder of this user's own for files that others must not see or swap: the working files
// when TEMP names none, the office's pipes, and its profiles when the cache cannot take them.
// $XDG_RUNTIME_DIR/corvenna when XDG_RUNTIME_DIR is a folder of this user's own, mode 0700, that
// can be written (relative values are ignored, as the XDG rules say; another user's, /tmp itself
// or one open to others is passed over, as after `su` without `-`). Else /tmp/corvenna-<uid>, and
// when someone else holds that name (another user's folder, a link, a file, a folder others
// could write to), a folder made for this run alone in /tmp, removed when the program ends.
// Shared places such as /tmp are never used directly: another user could plant or read the files
// there.
class PrivateFolder
{
public:
    PrivateFolder() = delete;

    // The folder, created (mode 0700) when missing. In a runtime folder of the user's, a
    // `corvenna` entry that is a symbolic link, not a folder, or open to group or others is a
    // Failure (only the user could have made it so); /tmp/corvenna-<uid> of the user's that
    // others could only read or enter is closed to them again. With maximumLength, a runtime
    // folder whose path is longer is passed over for one in /tmp (a socket's path must fit in
    // 108 bytes).
    static QString ofUser(std::size_t maximumLength = std::size_t(-1));
    // Makes folder a private one in the same way (its parent must exist) and checks it.
    static void make(const QByteArray &folder);
    // Removes the folder made for this run, if there is one, with all it holds. The ways out of
    // the program call it once its offices are gone; a program that returns from main or calls
    // exit() has it done by an exit handler.
    static void removeFolderOfRun();

    // Held around whatever a thread of its own writes into the private folder (the office
    // profiles kept there, set up and warmed in the background): the folder made for this run is
    // removed only once no such writing is under way, and after that none is allowed, so that
    // nothing comes back into it on the program's way out.
    class Writing
    {
    public:
        Writing();
        ~Writing();
        Writing(const Writing &) = delete;
        Writing &operator=(const Writing &) = delete;
        // Throws a Failure once the folder made for this run has been removed: the program is
        // ending.
        void require() const;
    };
};
