#include "OfficePipe.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// The office's runtime puts a pipe's socket in the first writable of these folders, named
// OSL_PIPE_<uid>_<name>.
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
        struct stat status{};
        if (lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) &&
            status.st_uid == getuid())
            unlink(path.c_str());
    }
}

std::string OfficePipe::socketPath(const char *folder) const
{
    return std::string(folder) + "/OSL_PIPE_" + std::to_string(getuid()) + "_" + mName;
}
