/*
 * Answers questions about running processes by reading /proc afresh at each call, so an answer may
 * be out of date as soon as it is given. Parent and state come from the stat file, arguments and
 * environment from NUL-separated files whose /tmp paths are turned into ours. The socket paths
 * build on both: the user namespace tells which /tmp an office has, and its profile argument where
 * that folder lies for us. A process that ends midway yields empty data, which the methods treat
 * as no match.
 */
#include "tests/office/OfficeProcesses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <unistd.h>

namespace {

QByteArray readProc(pid_t pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<pid_t> allProcesses()
{
    QList<pid_t> result;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // Stays false for entries such as "self" or "sys", which toInt cannot convert.
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (number)
            result.append(pid);
    }
    return result;
}

// The fields of /proc/PID/stat after the command name, which may hold spaces.
QList<QByteArray> statFields(pid_t pid, QByteArray *name = nullptr)
{
    const QByteArray stat = readProc(pid, "stat");
    const qsizetype open = stat.indexOf('(');
    // The last parenthesis closes the name, as a name may hold some itself: "12 (a) b) S 1" gives
    // the name "a) b" and the fields "S" and "1".
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return {};
    if (name)
        *name = stat.mid(open + 1, close - open - 1);
    return stat.mid(close + 2).split(' ');
}

} // namespace

QList<pid_t> OfficeProcesses::childrenOf(pid_t parent)
{
    QList<pid_t> result;
    for (const pid_t pid : allProcesses()) {
        QByteArray name;
        // A process gone since the listing has no fields, so the size test must come before
        // fields[1] is read.
        const QList<QByteArray> fields = statFields(pid, &name);
        // fields: state, ppid, ...
        if (fields.size() > 1 && name == "soffice.bin" && fields[1].toInt() == parent)
            result.append(pid);
    }
    return result;
}

QList<pid_t> OfficeProcesses::withArgument(const QString &text)
{
    // Only the processes of this machine's root: another root of the machine (a fresh root
    // running the suite beside this one) has processes of the same names.
    const QString root = QFile::symLinkTarget(QStringLiteral("/proc/self/root"));
    QList<pid_t> result;
    for (const pid_t pid : allProcesses()) {
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/root").arg(pid)) != root)
            continue;
        for (const QString &argument : arguments(pid))
            if (argument.contains(text) && pid != getpid()) {
                result.append(pid);
                // One entry per process, however many of its arguments match.
                break;
            }
    }
    return result;
}

namespace {

// The NUL-separated list, with the office's name of the machine's /tmp as ours.
QStringList asWeNameThem(const QByteArray &list)
{
    // The lookahead spares longer names: "/tmp/shared/a" becomes "/tmp/a", while "/tmp/shareda"
    // stays as it is.
    static const QRegularExpression machineTmp(QStringLiteral("/tmp/shared(?=/|\\b|$)"));
    QStringList result;
    // The NUL after the last item leaves an empty piece. Arguments that are really empty are
    // dropped with it, so positions in the result can differ from the process's own.
    for (const QByteArray &item : list.split('\0'))
        if (!item.isEmpty())
            result.append(QString::fromLocal8Bit(item).replace(machineTmp, QStringLiteral("/tmp")));
    return result;
}

} // namespace

QStringList OfficeProcesses::arguments(pid_t pid)
{
    return asWeNameThem(readProc(pid, "cmdline"));
}

QStringList OfficeProcesses::environment(pid_t pid)
{
    return asWeNameThem(readProc(pid, "environ"));
}

bool OfficeProcesses::hasOwnTmp(pid_t office)
{
    // "user:[inode]", the namespace's own name (not a path).
    const auto userNamespace = [](const QByteArray &process) {
        char target[64] = {};
        // readlink adds no terminator, so the length it returns marks the end of the name.
        const ssize_t size = ::readlink("/proc/" + process + "/ns/user", target, sizeof target - 1);
        return size > 0 ? QByteArray(target, int(size)) : QByteArray();
    };
    const QByteArray theirs = userNamespace(QByteArray::number(office));
    // An office whose link cannot be read, as when it has ended, counts as sharing our /tmp.
    return !theirs.isEmpty() && theirs != userNamespace("self");
}

QString OfficeProcesses::socketFolder(pid_t office)
{
    if (!hasOwnTmp(office))
        return QStringLiteral("/tmp");
    return QUrl(argumentAfter(office, QStringLiteral("-env:UserInstallation="))).toLocalFile() +
           QStringLiteral("/own-tmp");
}

QString OfficeProcesses::socketPath(pid_t office, const QString &pipeName)
{
    return socketFolder(office) + QStringLiteral("/OSL_PIPE_%1_%2").arg(getuid()).arg(pipeName);
}

QString OfficeProcesses::ourSocketPath(pid_t office, const std::string &officePath)
{
    const QString path = QString::fromStdString(officePath);
    if (!path.startsWith(QLatin1String("/tmp/")))
        return path;
    // Drops "/tmp" but keeps the slash after it: "/tmp/x" becomes "/tmp/p/own-tmp/x" for a socket
    // folder "/tmp/p/own-tmp".
    return socketFolder(office) + path.mid(4);
}

QString OfficeProcesses::argumentAfter(pid_t pid, const QString &prefix)
{
    for (const QString &argument : arguments(pid))
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size());
    return {};
}

bool OfficeProcesses::exists(pid_t pid)
{
    return QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

bool OfficeProcesses::running(pid_t pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && fields[0] != "Z" && fields[0] != "X";
}

bool OfficeProcesses::waitUntilEnded(pid_t pid, int boundMs)
{
    QElapsedTimer timer;
    timer.start();
    // The state is checked before the clock, so a process already ended gives true even with a
    // bound of 0. A zombie counts as ended, so nobody need have waited for it.
    while (running(pid)) {
        if (timer.elapsed() > boundMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

pid_t OfficeProcesses::onlyChildOffice()
{
    const QList<pid_t> children = childrenOf(getpid());
    return children.size() == 1 ? children.first() : 0;
}
