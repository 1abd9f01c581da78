#include "tests/support/StoppedProcess.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <thread>

namespace StoppedProcess {

namespace {

// The state letter in a /proc stat line, after the command name in parentheses.
char stateOf(const QString &statPath)
{
    QFile stat(statPath);
    if (!stat.open(QIODevice::ReadOnly))
        return 'X';
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end < 0 || end + 2 >= line.size() ? 'X' : line[end + 2];
}

} // namespace

bool isStopped(pid_t pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task/").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const char state = stateOf(tasks + task + QStringLiteral("/stat"));
        if (state != 'T' && state != 't' && state != 'Z' && state != 'X')
            return false;
    }
    return true;
}

bool stop(pid_t pid, int waitMs)
{
    if (::kill(pid, SIGSTOP) != 0)
        return false;
    for (int waited = 0; waited < waitMs; waited += 5) {
        if (isStopped(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return isStopped(pid);
}

} // namespace StoppedProcess
