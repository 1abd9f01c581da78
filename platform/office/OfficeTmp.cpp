#include "platform/office/OfficeTmp.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::atomic<bool> refused{false};

// A folder of the user's own that nobody else may enter, made when missing; never a link.
void requirePrivateFolder(const std::string &path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        Failure::raiseErrno(errno);
    struct stat status
    {
    };
    if (::lstat(path.c_str(), &status) != 0)
        Failure::raiseErrno(errno);
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
        throw Failure(QStringLiteral("The folder %1 is not the user's own.")
                          .arg(QFile::decodeName(path.c_str())));
}

} // namespace

std::string OfficeTmp::folderOf(const QString &profileDirectory)
{
    return QFile::encodeName(profileDirectory).toStdString() + "/own-tmp";
}

OfficeTmp OfficeTmp::prepare(const QString &profileDirectory)
{
    OfficeTmp tmp(folderOf(profileDirectory));
    requirePrivateFolder(tmp.mFolder);
    requirePrivateFolder(tmp.machineTmpMountPoint());
    tmp.removeSockets();
    return tmp;
}

OfficeTmp OfficeTmp::ofRunning(const QString &profileDirectory)
{
    return OfficeTmp(folderOf(profileDirectory));
}

bool OfficeTmp::allowed()
{
    return !refused;
}

void OfficeTmp::noteRefused()
{
    refused = true;
}

QString OfficeTmp::officePath(const QString &path) const
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The links of the part that exists resolved, as the office would resolve them in its view.
    QString existing = absolute;
    QString rest;
    while (existing.size() > 1 && !QFileInfo::exists(existing)) {
        const qsizetype cut = existing.lastIndexOf(QLatin1Char('/'));
        rest = existing.mid(cut) + rest;
        existing = cut > 0 ? existing.left(cut) : QStringLiteral("/");
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    const QString resolved = canonical.isEmpty() ? absolute : QDir::cleanPath(canonical + rest);
    const QString machineTmp = QStringLiteral("/tmp");
    if (resolved == machineTmp || resolved.startsWith(machineTmp + QLatin1Char('/')))
        return QStringLiteral("/tmp/shared") + resolved.mid(machineTmp.size());
    if (absolute == machineTmp || absolute.startsWith(machineTmp + QLatin1Char('/')))
        return resolved; // a link in /tmp to a place elsewhere
    return absolute;
}

QString OfficeTmp::ourText(QString officeText)
{
    // In the office's view, /tmp/shared is always the machine's /tmp.
    static const QRegularExpression machineTmp(QStringLiteral("/tmp/shared(?=/|\\b|$)"));
    return officeText.replace(machineTmp, QStringLiteral("/tmp"));
}

std::string OfficeTmp::ourPath(const std::string &officeSocket) const
{
    const std::string prefix = "/tmp/";
    if (officeSocket.compare(0, prefix.size(), prefix) != 0 ||
        officeSocket.find('/', prefix.size()) != std::string::npos)
        return officeSocket;
    return mFolder + "/" + officeSocket.substr(prefix.size());
}

namespace {

// Calls visit(name, answers) for each socket in the folder: answers when a process listens on
// it (reached through the folder's descriptor, since its path may be longer than an address
// takes), and the folder's descriptor for removing it.
template <typename Visit> void forEachSocket(const std::string &path, Visit &&visit)
{
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    DIR *entries = ::fdopendir(folder);
    if (!entries) {
        ::close(folder);
        return;
    }
    while (const dirent *entry = ::readdir(entries)) {
        struct stat status
        {
        };
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISSOCK(status.st_mode))
            continue;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const int written = std::snprintf(address.sun_path, sizeof address.sun_path,
                                          "/proc/self/fd/%d/%s", folder, entry->d_name);
        if (written <= 0 || std::size_t(written) >= sizeof address.sun_path)
            continue;
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (probe < 0)
            continue;
        const bool answers =
            ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 ||
            errno == EAGAIN;
        ::close(probe);
        visit(folder, entry->d_name, answers);
    }
    ::closedir(entries);
}

} // namespace

bool OfficeTmp::listenedOn() const
{
    bool listened = false;
    forEachSocket(mFolder,
                  [&](int, const char *, bool answers) { listened = listened || answers; });
    return listened;
}

void OfficeTmp::removeSockets() const
{
    // Only those that nobody listens on: a socket is stale when a connection is refused.
    forEachSocket(mFolder, [](int folder, const char *name, bool answers) {
        if (!answers)
            ::unlinkat(folder, name, 0);
    });
}
