#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The named unix sockets that a process holds open, read from /proc. The office removes its
// own (our pipe and its single-instance pipe) as the last step of an orderly exit, after it has
// written its profile; what follows is only freeing memory.
class ListeningSockets
{
public:
    static std::vector<std::string> of(pid_t pid);
    // Whether none of the paths exists any longer.
    static bool allGone(const std::vector<std::string> &paths);
};
