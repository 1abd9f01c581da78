#pragma once

#include <QString>

#include <cstddef>

// A folder of this user's own for files that others must not see or swap: the working files
// when TEMP names none, the office's pipes, and its profiles when the cache cannot take them.
// $XDG_RUNTIME_DIR/corvenna when XDG_RUNTIME_DIR names a folder (relative values are ignored,
// as the XDG rules say), else /tmp/corvenna-<uid>. Shared places such as /tmp are never used
// directly: another user could plant or read the files there.
class PrivateFolder
{
public:
    PrivateFolder() = delete;

    // The folder, created (mode 0700) when missing; a Failure when it is a symbolic link, not a
    // folder, owned by another user or open to group or others. With maximumLength, a runtime
    // folder whose path is longer is passed over for the one in /tmp (a socket's path must fit
    // in 108 bytes).
    static QString ofUser(std::size_t maximumLength = std::size_t(-1));
    // Makes folder a private one in the same way (its parent must exist) and checks it.
    static void make(const QByteArray &folder);
};
