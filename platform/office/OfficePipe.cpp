#include "platform/office/OfficePipe.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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

OfficePipe OfficePipe::makeUnique(std::string ownFolder)
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "corvenna_%d_%u_%08x", int(getpid()), ++counter,
                  unsigned(random()));
    return OfficePipe(name, std::move(ownFolder));
}

std::optional<OfficePipe> OfficePipe::ofThisProcess(const std::string &name, std::string ownFolder)
{
    const std::string ours = "corvenna_" + std::to_string(getpid()) + "_";
    if (name.compare(0, ours.size(), ours) != 0 || name.size() > 60 ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
        return std::nullopt;
    return OfficePipe(name, std::move(ownFolder));
}

std::string OfficePipe::acceptArgument() const
{
    return "--accept=pipe,name=" + mName + ";urp;StarOffice.ComponentContext";
}

namespace {

// A connection to the socket at path (which must fit an address), or -1; its peer's process.
int connectAt(const std::string &path, pid_t &peer)
{
    peer = 0;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    if (connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(socket);
        return -1;
    }
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
        peer = credentials.pid;
    return socket;
}

} // namespace

int OfficePipe::connection(pid_t &peer) const
{
    peer = 0;
    if (!mOwnFolder.empty()) {
        // The folder's path may be longer than a socket address takes: it is reached through a
        // descriptor of it instead.
        const int folder = open(mOwnFolder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            return -1;
        const int socket =
            connectAt(socketPath(("/proc/self/fd/" + std::to_string(folder)).c_str()), peer);
        close(folder);
        return socket;
    }
    for (const char *folder : socketFolders) {
        const int socket = connectAt(socketPath(folder), peer);
        if (socket >= 0)
            return socket;
    }
    return -1;
}

pid_t OfficePipe::listener() const
{
    pid_t peer = 0;
    const int probe = connection(peer);
    if (probe >= 0)
        close(probe);
    return peer;
}

int OfficePipe::connectTo(pid_t office) const
{
    pid_t peer = 0;
    const int socket = connection(peer);
    if (socket >= 0 && peer != office) {
        close(socket);
        return -1;
    }
    return socket;
}

void OfficePipe::removeSocket() const
{
    const auto remove = [](const std::string &path) {
        struct stat status
        {
        };
        if (lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
            status.st_uid == getuid())
            unlink(path.c_str());
    };
    if (!mOwnFolder.empty()) {
        remove(socketPath(mOwnFolder.c_str()));
        return;
    }
    for (const char *folder : socketFolders)
        remove(socketPath(folder));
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

bool OfficePipe::answers(const std::string &pipeName)
{
    for (const char *folder : socketFolders) {
        pid_t peer = 0;
        const int socket = connectAt(socketPath(folder, pipeName), peer);
        if (socket >= 0) {
            close(socket);
            return true;
        }
    }
    return false;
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
