#pragma once

#include <QDir>
#include <QFile>

#include <unistd.h>

// Proportional set sizes from /proc, in megabytes: a program and the office processes it runs,
// each shared page counted once in all.
namespace Memory {

inline double pssMegabytes(pid_t pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : rollup.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// This program and its soffice.bin children (how many, in offices).
inline double programAndOffices(int *offices = nullptr)
{
    if (offices)
        *offices = 0;
    double total = pssMegabytes(getpid());
    const QByteArray parent = QByteArray::number(getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0 || !text.contains("(soffice.bin)"))
            continue;
        if (text.mid(close + 2).split(' ').value(1) == parent) {
            total += pssMegabytes(entry.toInt());
            if (offices)
                ++*offices;
        }
    }
    return total;
}

} // namespace Memory
