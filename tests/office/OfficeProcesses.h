#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <string>

// What the tests see of office processes, read from /proc as a person would with ps and pgrep.
class OfficeProcesses
{
public:
    // The soffice.bin processes whose parent is parent.
    static QList<pid_t> childrenOf(pid_t parent);
    // Processes (of any name) one of whose arguments contains text, as pgrep -f finds them.
    static QList<pid_t> withArgument(const QString &text);
    // Its arguments, with the machine's /tmp named as we name it: an office with a /tmp of its
    // own (see OfficeTmp) is given it as /tmp/shared.
    static QStringList arguments(pid_t pid);
    // Its environment's settings, the machine's /tmp named as we name it, as arguments() does.
    static QStringList environment(pid_t pid);
    // The part after prefix of the first argument that starts with it, or an empty string.
    static QString argumentAfter(pid_t pid, const QString &prefix);
    // Whether the process table still has it, be it only as a zombie.
    static bool exists(pid_t pid);
    // Whether it exists and is not a zombie.
    static bool running(pid_t pid);
    // Waits up to boundMs for the process to stop running; true when it has.
    static bool waitUntilEnded(pid_t pid, int boundMs);
    // The one office that this process runs now, or 0 when it runs none or several.
    static pid_t onlyChildOffice();
    // Whether the office runs with a /tmp of its own, in a user namespace that is not ours.
    static bool hasOwnTmp(pid_t office);
    // Where the office makes its sockets: its own /tmp (a folder of its profile), else /tmp.
    static QString socketFolder(pid_t office);
    // The path of the office's named pipe's socket, as we reach it.
    static QString socketPath(pid_t office, const QString &pipeName);
    // A socket path as the office names it (ListeningSockets), as we reach it.
    static QString ourSocketPath(pid_t office, const std::string &officePath);
};
