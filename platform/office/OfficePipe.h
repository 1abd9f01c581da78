#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

// The named pipe on which one office accepts our UNO connection. Its name is new for every
// start, so that no other office (the user's own, another session's) can be reached by mistake.
// Its socket is in ownFolder, the office's own /tmp (see OfficeTmp), when it has one; else in
// the machine's /tmp, where another user could make a file of its name first.
class OfficePipe
{
public:
    static OfficePipe makeUnique(std::string ownFolder = {});
    // The pipe of an office started for this process before it executed its present program
    // (a name that makeUnique gave in this process); nothing for any other name.
    static std::optional<OfficePipe> ofThisProcess(const std::string &name,
                                                   std::string ownFolder = {});

    const std::string &name() const { return mName; }
    std::string acceptArgument() const; // the office's --accept=... argument
    // The process listening on the pipe (a probe connection's peer), or 0 while none does.
    pid_t listener() const;
    // A connection to the pipe whose other end is the process office, for the bridge to take
    // over; -1 when none can be made, or another process answers.
    int connectTo(pid_t office) const;
    // Whether something that is not ours stands where the socket would be, in the machine's
    // /tmp: the office would not listen there.
    bool taken() const { return mOwnFolder.empty() && takenByAnother(mName); }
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
    // Whether a process listens on the named pipe in the machine's /tmp (an office outside our
    // namespaces, on a profile it names its single-instance pipe after).
    static bool answers(const std::string &pipeName);
    // Whether something that is not ours stands where the named pipe's socket would be (another
    // user's socket or file): an office started on that name would reach it, not make its own.
    static bool takenByAnother(const std::string &pipeName);

private:
    OfficePipe(std::string name, std::string ownFolder)
        : mName(std::move(name)), mOwnFolder(std::move(ownFolder))
    {}
    std::string socketPath(const char *folder) const { return socketPath(folder, mName); }
    static std::string socketPath(const char *folder, const std::string &pipeName);
    // A connected socket to the pipe, and its peer's process (0 when none listens); -1 when none.
    int connection(pid_t &peer) const;

    std::string mName;
    std::string mOwnFolder;
};
