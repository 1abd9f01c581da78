#include "platform/office/OfficePipe.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// The office's runtime puts a pipe's socket in the first writable of these folders, named
// OSL_PIPE_<uid>_<name>. (Its OSL_SOCKET_PATH counts only when neither can be written.)
constexpr const char *socketFolders[] = {"/tmp", "/var/tmp"};
} // namespace

OfficePipe OfficePipe::makeUnique()
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "corvenna_%d_%u_%08x", int(getpid()), ++counter,
                  unsigned(random()));
    return OfficePipe(name);
}

std::optional<OfficePipe> OfficePipe::ofThisProcess(const std::string &name)
{
    const std::string ours = "corvenna_" + std::to_string(getpid()) + "_";
    if (name.compare(0, ours.size(), ours) != 0 || name.size() > 60 ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
        return std::nullopt;
    return OfficePipe(name);
}

std::string OfficePipe::acceptArgument() const
{
    return "--accept=pipe,name=" + mName + ";urp;StarOffice.ComponentContext";
}

pid_t OfficePipe::listener() const
{
    for (const char *folder : socketFolders) {
        const std::string path = socketPath(folder);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            continue;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0)
            return 0;
        pid_t peer = 0;
        if (connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            ucred credentials{};
            socklen_t size = sizeof credentials;
            if (getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
                peer = credentials.pid;
        }
        close(probe);
        if (peer != 0)
            return peer;
    }
    return 0;
}

void OfficePipe::removeSocket() const
{
    for (const char *folder : socketFolders) {
        const std::string path = socketPath(folder);
        struct stat status
        {
        };
        if (lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
            status.st_uid == getuid())
            unlink(path.c_str());
    }
}

void OfficePipe::removeLeftOvers()
{
    const std::string prefix = "OSL_PIPE_" + std::to_string(getuid()) + "_corvenna_";
    for (const char *folder : socketFolders) {
        DIR *entries = opendir(folder);
        if (!entries)
            continue;
        while (const dirent *entry = readdir(entries)) {
            const std::string name = entry->d_name;
            if (name.compare(0, prefix.size(), prefix) != 0)
                continue;
            // The name goes on with the pid of the program that made it. A live one's stay; but
            // a pid this program cannot see may be a live one's in another pid namespace that
            // shares /tmp: only a socket nobody listens on is stale.
            const pid_t owner = pid_t(std::atol(name.c_str() + prefix.size()));
            if (owner <= 0 || kill(owner, 0) == 0 || errno != ESRCH)
                continue;
            removeStaleSocketAt(std::string(folder) + "/" + name);
        }
        closedir(entries);
    }
}

void OfficePipe::removeStaleSocket(const std::string &pipeName)
{
    for (const char *folder : socketFolders)
        removeStaleSocketAt(socketPath(folder, pipeName));
}

void OfficePipe::removeStaleSocketAt(const std::string &path)
{
    struct stat status
    {
    };
    if (lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != getuid())
        return;
    // Stale when nothing listens on this very file: a connection is refused. (The kernel's list
    // of sockets goes by path, and a machine's other roots may have a socket of the same path.)
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return;
    const bool refused =
        connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 &&
        errno == ECONNREFUSED;
    close(probe);
    if (refused)
        unlink(path.c_str());
}

bool OfficePipe::takenByAnother(const std::string &pipeName)
{
    for (const char *folder : socketFolders) {
        struct stat status
        {
        };
        if (lstat(socketPath(folder, pipeName).c_str(), &status) == 0 &&
            (!S_ISSOCK(status.st_mode) || status.st_uid != getuid()))
            return true;
    }
    return false;
}

std::string OfficePipe::socketPath(const char *folder, const std::string &pipeName)
{
    return std::string(folder) + "/OSL_PIPE_" + std::to_string(getuid()) + "_" + pipeName;
}
