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
    // Otherwise this program's own folder (ProcessFolder) in a folder of this user's own,
    // $XDG_RUNTIME_DIR/corvenna when XDG_RUNTIME_DIR names a folder, else /tmp/corvenna-<uid>;
    // both are created (mode 0700) when missing, and the private one is refused with a Failure
    // when it is a symbolic link, not a folder, owned by another user or open to group or others,
    // since others could then swap the files the office opens.
    static QString temporaryFolder();

    // temporaryFolder() + "/template.dot"
    static QString templatePath();
    // temporaryFolder() + "/" + name + ".doc"
    static QString documentPath(const QString &name);
    // temporaryFolder() + "/temp.bmp"
    static QString picturePath();
};
