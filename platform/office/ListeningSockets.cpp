#include "platform/office/ListeningSockets.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Every socket of the system that has a path, with its inode, from the lines of /proc/net/unix:
// Num RefCount Protocol Flags Type St Inode [Path]
template <typename Visit> void forEachNamedSocket(Visit &&visit)
{
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string skip, path;
        unsigned long inode = 0;
        fields >> skip >> skip >> skip >> skip >> skip >> skip >> inode >> path;
        if (!path.empty() && path[0] == '/')
            visit(inode, path);
    }
}

} // namespace

std::vector<std::string> ListeningSockets::of(pid_t pid)
{
    // The process's sockets, by inode, from its open files.
    std::set<unsigned long> inodes;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR *files = opendir(folder.c_str())) {
        while (const dirent *entry = readdir(files)) {
            char target[PATH_MAX];
            const std::string link = folder + "/" + entry->d_name;
            const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
            if (size <= 0)
                continue;
            target[size] = '\0';
            unsigned long inode = 0;
            if (std::sscanf(target, "socket:[%lu]", &inode) == 1)
                inodes.insert(inode);
        }
        closedir(files);
    }

    // A connection accepted on a socket shows with the socket's path too: each path once.
    std::set<std::string> paths;
    forEachNamedSocket([&](unsigned long inode, const std::string &path) {
        if (inodes.count(inode))
            paths.insert(path);
    });
    return {paths.begin(), paths.end()};
}

std::set<std::string> ListeningSockets::held()
{
    std::set<std::string> paths;
    forEachNamedSocket([&](unsigned long, const std::string &path) { paths.insert(path); });
    return paths;
}

bool ListeningSockets::allGone(const std::vector<std::string> &paths)
{
    struct stat status
    {
    };
    for (const std::string &path : paths)
        if (lstat(path.c_str(), &status) == 0)
            return false;
    return true;
}
