// corvenna: what runs first. A first start after boot waits on the disk for all it loads, and
// the launcher beside it (corvenna.launcher) loads Qt's core before its first line runs, which
// takes a good part of the time the reader ahead needs to find the office's libraries. This
// program loads nothing of Qt: it starts that reader at once, then executes the launcher in its
// own process, handing it the reader's pipe (ColdStartReadAhead::variable), and the launcher
// starts the first office once the libraries are found and executes the program in turn.

#include "platform/office/OfficeProgramFolder.h"
#include "platform/office/launcher/ColdStartReadAhead.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// This program's folder, as the launcher finds it: where /proc/self/exe leads.
std::string ownFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string self(path, std::size_t(length));
    return self.substr(0, self.rfind('/'));
}

} // namespace

int main(int, char **argv)
{
    // One handed over by whatever started us is not ours to pass on.
    ::unsetenv(ColdStartReadAhead::variable);
    const std::string folder = ownFolder();
    const std::string launcher = folder + "/corvenna.launcher";
    if (!folder.empty() && ::access((folder + "/corvenna.bin").c_str(), X_OK) == 0) {
        const int found = ColdStartReadAhead::begin(
            {officeProgramFolder(), folder, CORVENNA_QT_LIBRARIES, CORVENNA_QT_PLUGINS});
        // Open across the execution, for the launcher alone (which closes it before it starts
        // anything).
        if (found >= 0 && ::fcntl(found, F_SETFD, 0) == 0)
            ::setenv(ColdStartReadAhead::variable, std::to_string(found).c_str(), 1);
        else if (found >= 0)
            ::close(found);
    }
    char *const arguments[] = {argv[0] ? argv[0] : const_cast<char *>(launcher.c_str()), nullptr};
    ::execv(launcher.c_str(), arguments);
    std::fprintf(stderr, "corvenna: %s: %s\n", launcher.c_str(), std::strerror(errno));
    return 127;
}
