#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

// The named pipe on which one office accepts our UNO connection. Its name is new for every
// start, so that no other office (the user's own, another session's) can be reached by mistake.
class OfficePipe
{
public:
    static OfficePipe makeUnique();
    // The pipe of an office started for this process before it executed its present program
    // (a name that makeUnique gave in this process); nothing for any other name.
    static std::optional<OfficePipe> ofThisProcess(const std::string &name);

    const std::string &name() const { return mName; }
    std::string acceptArgument() const; // the office's --accept=... argument
    // The process listening on the pipe (a probe connection's peer), or 0 while none does.
    pid_t listener() const;
    // Removes the socket left behind by an office that was killed.
    void removeSocket() const;
    // Removes the sockets of our pipes whose program has ended and that nobody listens on (an
    // office killed with its program leaves its socket behind).
    static void removeLeftOvers();
    // Removes the socket of the named pipe (the office's own single-instance pipe) once nothing
    // listens on it: an office that is killed leaves it behind.
    static void removeStaleSocket(const std::string &pipeName);
    // Removes a socket, given by its path, once nothing listens on it (and only one of ours).
    static void removeStaleSocketAt(const std::string &path);
    // Whether something that is not ours stands where the named pipe's socket would be (another
    // user's socket or file): an office started on that name would reach it, not make its own.
    static bool takenByAnother(const std::string &pipeName);

private:
    explicit OfficePipe(std::string name) : mName(std::move(name)) {}
    std::string socketPath(const char *folder) const { return socketPath(folder, mName); }
    static std::string socketPath(const char *folder, const std::string &pipeName);

    std::string mName;
};
