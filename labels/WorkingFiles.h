#pragma once

#include <QString>

// The files of a label run in the temporary folder: the template written out for the office,
// the filled document, and the preview picture. Every path is built afresh from the
// environment, so a changed TEMP counts from the next call on.
class WorkingFiles
{
public:
    WorkingFiles() = delete;

    // TEMP when it is set and not empty, exactly as it is: neither checked nor created.
    // Otherwise this program's own folder (ProcessFolder) in a folder of this user's own (see
    // PrivateFolder): $XDG_RUNTIME_DIR/corvenna when XDG_RUNTIME_DIR is the user's own, 0700 and
    // writable, else /tmp/corvenna-<uid>, or a folder made for this run when someone else holds
    // that name. It is created (mode 0700) when missing; a corvenna folder in the runtime folder
    // that is a symbolic link, not a folder, or open to group or others is refused with a
    // Failure, since others could then swap the files the office opens.
    static QString temporaryFolder();

    // temporaryFolder() + "/template.dot"
    static QString templatePath();
    // Puts the template of a run in place and returns its path, held (OwnFiles) from before it
    // is made. One already at templatePath() is used as it is, even a stale one, when it is the
    // user's own regular file (not a link) in a folder that nobody else may write; anything else
    // there (a folder every user may write, as TEMP=/tmp names) is replaced by bytes written
    // fresh, or, where that name cannot be had, the bytes go to a name of this run's own beside
    // it. Raises a Failure with the system's message when nothing can be written.
    static QString placeTemplate(const QByteArray &bytes);
    // Whether folder is the user's own and nobody else may write it.
    static bool othersCannotWrite(const QString &folder);
    // temporaryFolder() + "/" + name + ".doc"
    static QString documentPath(const QString &name);
    // temporaryFolder() + "/temp.bmp"
    static QString picturePath();
};
