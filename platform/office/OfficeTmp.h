#pragma once

#include <QString>

#include <string>

// An office's own /tmp: a folder of its profile that the office sees as /tmp, in a user and mount
// namespace of its own (OfficeProcess::start does that), so that the sockets it makes in /tmp
// (the pipe we connect on, its single-instance pipe) are where no other user can make a file of
// that name first. The machine's /tmp stays within its reach, as /tmp/shared: every path the
// office is given is named as it sees it (officePath). Where the system allows no such namespace
// (inside a chroot, or with unprivileged user namespaces turned off) offices run as before, with
// their sockets in the shared /tmp.
class OfficeTmp
{
public:
    // The profile's own /tmp, made (mode 0700) when missing and emptied of the sockets an office
    // killed on it left; a Failure when it cannot be made, or is not the user's own folder. The
    // profile must be ours alone (locked) and no office runs on it (listenedOn).
    static OfficeTmp prepare(const QString &profileDirectory);
    // The same folder for an office that runs on it already (the launcher's), left as it is.
    static OfficeTmp ofRunning(const QString &profileDirectory);

    // Whether offices get a /tmp of their own: until the system has refused the namespace once.
    static bool allowed();
    static void noteRefused();

    const std::string &folder() const { return mFolder; } // as this program sees it
    // The folder within it where the machine's /tmp is, which the office sees as /tmp/shared.
    std::string machineTmpMountPoint() const { return mFolder + "/shared"; }
    // How the office names path: under /tmp/shared when it is in the machine's /tmp (links
    // resolved, as far as the path exists), else as it is.
    QString officePath(const QString &path) const;
    // The office's text (its message) with the paths in the machine's /tmp named as we name them.
    static QString ourText(QString officeText);
    // A socket path as the office names it (/tmp/NAME) as this program sees it; others as given.
    std::string ourPath(const std::string &officeSocket) const;
    // Removes the sockets in the folder that nobody listens on (an office that was killed
    // leaves its own).
    void removeSockets() const;
    // Whether a process listens on a socket in the folder: an office runs on the profile.
    bool listenedOn() const;

private:
    explicit OfficeTmp(std::string folder) : mFolder(std::move(folder)) {}
    static std::string folderOf(const QString &profileDirectory);

    std::string mFolder;
};
