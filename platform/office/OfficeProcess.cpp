#include "platform/office/OfficeProcess.h"

#include "platform/Failure.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char **environ;

namespace {

// Child-side helpers: between vfork and exec only async-signal-safe calls are allowed, and no
// memory of the parent may be changed.
[[noreturn]] void failInChild(int reportFd, int errorNumber)
{
    [[maybe_unused]] const ssize_t written = write(reportFd, &errorNumber, sizeof errorNumber);
    _exit(127);
}

void closeOtherFiles(int keep, int highest)
{
    const bool below = keep == 3 || syscall(SYS_close_range, 3U, unsigned(keep - 1), 0U) == 0;
    if (below && syscall(SYS_close_range, unsigned(keep + 1), ~0U, 0U) == 0)
        return;
    for (int fd = 3; fd <= highest; ++fd)
        if (fd != keep)
            close(fd);
}

// What a child that is to have a /tmp of its own needs, made before the fork: empty when none.
struct Isolation
{
    const char *ownTmp = nullptr;     // its /tmp
    const char *mountPoint = nullptr; // where in it the machine's /tmp goes
    char userMap[64] = {};            // our user, and our group, as themselves
    char groupMap[64] = {};
};

struct ChildSetup
{
    char *const *argv;
    char *const *envp;
    int devNull;
    int reportFd;
    int highestFd;
    pid_t parent;
    const Isolation *isolation;
};

// How a child reports that the namespace was refused: apart from exec's own errors.
constexpr int isolationRefusedBase = 1 << 20;

// Plain system calls only: nothing between vfork and exec may need the dynamic linker (a first
// call through the procedure table would run its resolver in the child, beside our threads).
bool writeFile(const char *path, const char *text)
{
    const int fd = int(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CLOEXEC));
    if (fd < 0)
        return false;
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    const bool written = syscall(SYS_write, fd, text, length) == long(length);
    syscall(SYS_close, fd);
    return written;
}

// The user and mount namespace of the child's own, and its /tmp; 0, or the errno.
int isolate(const Isolation &isolation)
{
    if (syscall(SYS_unshare, CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return errno;
    // As unprivileged users may: setgroups denied first, then one user and one group each.
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", isolation.userMap) ||
        !writeFile("/proc/self/gid_map", isolation.groupMap))
        return errno != 0 ? errno : EPERM;
    // The machine's /tmp, with all mounted in it, inside the office's own; then that as /tmp.
    // (A namespace made so passes no mount back to the machine's.)
    if (syscall(SYS_mount, "/tmp", isolation.mountPoint, nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        syscall(SYS_mount, isolation.ownTmp, "/tmp", nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return errno;
    return 0;
}

// Out of line, so that nothing of the parent's frame is live in the child.
[[noreturn]] __attribute__((noinline)) void runChild(const ChildSetup &setup)
{
    setpgid(0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        failInChild(setup.reportFd, errno);
    if (getppid() != setup.parent) // the parent died before the death signal was set up
        failInChild(setup.reportFd, ESRCH);
    if (setup.isolation) {
        if (const int error = isolate(*setup.isolation))
            failInChild(setup.reportFd, isolationRefusedBase + error);
        // Set again in the new namespace, so that nothing of it can have reset it.
        if (syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL) != 0)
            failInChild(setup.reportFd, errno);
        if (syscall(SYS_getppid) != setup.parent)
            failInChild(setup.reportFd, ESRCH);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    for (const int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
        sigaction(signal, &defaultAction, nullptr);
    if (dup2(setup.devNull, 0) < 0 || dup2(setup.devNull, 1) < 0 || dup2(setup.devNull, 2) < 0)
        failInChild(setup.reportFd, errno);
    closeOtherFiles(setup.reportFd, setup.highestFd);
    // What the office writes (the filled document with the user's address, its PDF, its
    // profile, its sockets) is for the user alone, wherever it is written.
    umask(077);
    execve(setup.argv[0], setup.argv, setup.envp);
    failInChild(setup.reportFd, errno);
}

std::vector<std::string> childEnvironment(const std::vector<std::string> &settings)
{
    // Our own UNO runtime's setting must not leak into the office; settings replace.
    std::vector<std::string> dropped{"URE_BOOTSTRAP="};
    for (const std::string &setting : settings)
        dropped.push_back(setting.substr(0, setting.find('=') + 1));
    std::vector<std::string> result;
    for (char **entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        bool keep = true;
        for (const std::string &name : dropped)
            keep = keep && variable.compare(0, name.size(), name) != 0;
        if (keep)
            result.push_back(variable);
    }
    for (const std::string &setting : settings)
        if (setting.back() != '=') // "NAME=" only removes NAME
            result.push_back(setting);
    return result;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    for (std::string &string : strings)
        result.push_back(string.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

OfficeProcess::~OfficeProcess()
{
    killAndReap();
    closeCopy(mPidFd);
}

int OfficeProcess::copyOfEndedFd() const
{
    std::lock_guard lock(mMutex);
    return mReaped || mPidFd < 0 ? -1 : int(syscall(SYS_fcntl, mPidFd, F_DUPFD_CLOEXEC, 0));
}

void OfficeProcess::closeCopy(int fd)
{
    if (fd >= 0)
        syscall(SYS_close, fd);
}

void OfficeProcess::start(const std::string &program, const std::vector<std::string> &arguments,
                          const std::vector<std::string> &settings, const std::string &ownTmp,
                          const std::string &machineTmpMountPoint)
{
    std::lock_guard lock(mMutex);
    if (!mReaped)
        throw Failure(QStringLiteral("The word processor is already running."));

    // Everything the child needs is made before fork.
    std::vector<std::string> argumentStrings{program};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv = pointers(argumentStrings);
    std::vector<std::string> environmentStrings = childEnvironment(settings);
    std::vector<char *> envp = pointers(environmentStrings);
    rlimit files{};
    const int highestFd = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536
                              ? int(files.rlim_cur)
                              : 65536;
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        Failure::raiseErrno(errno);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        const int error = errno;
        close(devNull);
        Failure::raiseErrno(error);
    }
    const pid_t parent = getpid();

    // vfork: copying this process's page tables for a child that only calls exec costs
    // milliseconds. The parent thread waits until the exec; the child touches nothing of ours.
    Isolation isolation;
    if (!ownTmp.empty()) {
        isolation.ownTmp = ownTmp.c_str();
        isolation.mountPoint = machineTmpMountPoint.c_str();
        std::snprintf(isolation.userMap, sizeof isolation.userMap, "%u %u 1", unsigned(geteuid()),
                      unsigned(geteuid()));
        std::snprintf(isolation.groupMap, sizeof isolation.groupMap, "%u %u 1", unsigned(getegid()),
                      unsigned(getegid()));
    }
    const ChildSetup setup{argv.data(),
                           envp.data(),
                           devNull,
                           report[1],
                           highestFd,
                           parent,
                           ownTmp.empty() ? nullptr : &isolation};
    // The child calls syscall(): bound here, so that no resolver runs in the child for it.
    syscall(SYS_getpid);
    const pid_t child = vfork();
    if (child == 0)
        runChild(setup);
    const int forkError = errno;
    close(report[1]);
    close(devNull);
    if (child < 0) {
        close(report[0]);
        Failure::raiseErrno(forkError);
    }
    // Also here, so that the group exists before anyone may signal it.
    setpgid(child, child);
    mPid = child;
    mReaped = false;
    mStatus = 0;
    closeCopy(mPidFd);
    mPidFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));

    int childError = 0;
    ssize_t got;
    do
        got = read(report[0], &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == sizeof childError) {
        int status = 0;
        waitpid(child, &status, 0);
        mReaped = true;
        mStatus = status;
        if (childError >= isolationRefusedBase)
            throw IsolationRefused(
                QStringLiteral("The word processor could not be given a folder of its own: %1")
                    .arg(Failure::systemMessage(childError - isolationRefusedBase)));
        throw Failure(QStringLiteral("The word processor could not be started: %1")
                          .arg(Failure::systemMessage(childError)));
    }
}

bool OfficeProcess::adopt(pid_t pid)
{
    std::lock_guard lock(mMutex);
    if (!mReaped || pid <= 0)
        return false;
    // The parent's number follows the command name, which may hold spaces and parentheses.
    std::FILE *stat = std::fopen(QByteArray("/proc/" + QByteArray::number(pid) + "/stat"), "re");
    if (!stat)
        return false;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    const char *end = read ? std::strrchr(line, ')') : nullptr;
    char state = 0;
    long parent = 0;
    if (!end || std::sscanf(end + 1, " %c %ld", &state, &parent) != 2 || parent != getpid())
        return false;
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0)
        return false;
    closeCopy(mPidFd);
    mPidFd = pidFd;
    mPid = pid;
    mReaped = false;
    mStatus = 0;
    return true;
}

pid_t OfficeProcess::release()
{
    std::lock_guard lock(mMutex);
    const pid_t released = mReaped ? -1 : mPid;
    mReaped = true;
    return released;
}

pid_t OfficeProcess::pid() const
{
    std::lock_guard lock(mMutex);
    return mPid;
}

bool OfficeProcess::running()
{
    std::lock_guard lock(mMutex);
    return !reapIfEndedLocked();
}

bool OfficeProcess::waitForExit(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int pidFd;
        {
            std::lock_guard lock(mMutex);
            if (reapIfEndedLocked())
                return true;
            pidFd = mPidFd;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (pidFd >= 0) {
            pollfd wait{pidFd, POLLIN, 0};
            poll(&wait, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(2)));
        }
    }
}

void OfficeProcess::kill()
{
    std::lock_guard lock(mMutex);
    if (mReaped)
        return;
    if (::kill(-mPid, SIGKILL) != 0)
        ::kill(mPid, SIGKILL);
}

bool OfficeProcess::killAndReap()
{
    kill();
    // SIGKILL cannot be refused; the bound is only for a process stuck in the kernel.
    return waitForExit(std::chrono::seconds(10));
}

int OfficeProcess::exitCode() const
{
    std::lock_guard lock(mMutex);
    return mReaped && WIFEXITED(mStatus) ? WEXITSTATUS(mStatus) : -1;
}

QString OfficeProcess::endDescription() const
{
    std::lock_guard lock(mMutex);
    if (!mReaped)
        return QStringLiteral("still running");
    if (WIFSIGNALED(mStatus))
        return QStringLiteral("signal %1").arg(WTERMSIG(mStatus));
    return QStringLiteral("exit code %1").arg(WEXITSTATUS(mStatus));
}

bool OfficeProcess::reapIfEndedLocked()
{
    if (mReaped)
        return true;
    siginfo_t info{};
    // WNOWAIT first: while the ended leader is not reaped, its group number cannot be reused, so
    // whatever it started can still be killed safely.
    if (waitid(P_PID, static_cast<id_t>(mPid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno == ECHILD) // reaped behind our back (SIGCHLD ignored): it has ended all the same
            mReaped = true;
        return mReaped;
    }
    if (info.si_pid == 0)
        return false;
    ::kill(-mPid, SIGKILL);
    int status = 0;
    if (waitpid(mPid, &status, 0) == mPid) {
        mStatus = status;
        mReaped = true;
    }
    return mReaped;
}
