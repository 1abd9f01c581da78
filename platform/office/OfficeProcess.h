#pragma once

#include "platform/Failure.h"

#include <QString>

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

// The office's process, run in a process group of its own so that whatever it starts ends with
// it. Killing is safe from any thread; the process is reaped here and nowhere else, and never
// signalled once reaped (its number may belong to someone else by then).
class OfficeProcess
{
public:
    OfficeProcess() = default;
    ~OfficeProcess(); // kills and reaps a process still there
    OfficeProcess(const OfficeProcess &) = delete;
    OfficeProcess &operator=(const OfficeProcess &) = delete;

    // Runs program with arguments and this process's environment changed by settings
    // ("NAME=value"; "NAME=" removes NAME), its standard files on /dev/null; throws a Failure when
    // it cannot be executed. The process is killed when the calling thread ends (the kernel's
    // parent-death signal follows the thread that forked), so call it on a thread that outlives
    // the process. A process that has been reaped may be started again.
    //
    // With ownTmp (an OfficeTmp folder), the process runs in a user and mount namespace of its
    // own, as the same user, with that folder as its /tmp and the machine's /tmp inside it (at
    // OfficeTmp::machineTmpMountPoint); it stays our child, in our process and network
    // namespaces. IsolationRefused when the system allows no such namespace.
    void start(const std::string &program, const std::vector<std::string> &arguments,
               const std::vector<std::string> &settings, const std::string &ownTmp = {},
               const std::string &machineTmpMountPoint = {});
    struct IsolationRefused : Failure
    {
        using Failure::Failure;
    };

    // Takes over a process that this process started before it executed its present program
    // (the launcher's office): only a child of ours not yet reaped, whose number is nobody
    // else's. False, and nothing taken, for any other.
    bool adopt(pid_t pid);
    // Lets go of the process without killing it, for a program that is about to execute another
    // that takes it over (see adopt); returns its number.
    pid_t release();

    pid_t pid() const;
    // A descriptor that becomes readable once the process has ended, a copy for the caller to
    // close with closeCopy; -1 when there is none.
    int copyOfEndedFd() const;
    // Closes a copy. These descriptors are made by system calls that the thread checker of the
    // sanitized builds does not see (pidfd_open, fcntl), and so are closed the same way: a close
    // it saw would be measured against a descriptor of the same number made long before.
    static void closeCopy(int fd);
    // Whether it has been started and has not ended; an ended process is reaped.
    bool running();
    // Waits up to bound for the process to end, reaping it; true when it has ended.
    bool waitForExit(std::chrono::milliseconds bound);
    // SIGKILL to the whole group, at once; does not wait.
    void kill();
    // Kills the group and waits for the end; true when it was reaped.
    bool killAndReap();

    int exitCode() const;           // -1 unless it ended by exiting
    QString endDescription() const; // e.g. "exit code 81", "signal 9"

private:
    bool reapIfEndedLocked();

    mutable std::mutex mMutex;
    pid_t mPid = -1;
    int mPidFd = -1; // readable once the process has ended
    bool mReaped = true;
    int mStatus = 0;
};
