#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

// The named unix sockets that a process holds open, read from /proc. The office removes its
// own (our pipe and its single-instance pipe) as the last step of an orderly exit, after it has
// written its profile; what follows is only freeing memory.
class ListeningSockets
{
public:
    static std::vector<std::string> of(pid_t pid);
    // The paths of every named socket that some process holds, of any user.
    static std::set<std::string> held();
    // Whether none of the paths exists any longer.
    static bool allGone(const std::vector<std::string> &paths);
};
