#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

// An office that the program's launcher started before it executed the program itself (which
// keeps its process number, so the office stays its child): what the program needs to take it
// over. It travels in one environment variable, which the program reads and removes at once;
// whatever it says is checked before anything of it is used (the process must be our own
// child, the descriptor the lock of the profile slot named).
struct OfficeHandOver
{
    static constexpr const char *variable = "CORVENNA_STARTED_OFFICE";

    QString programDir;       // the office's program folder it was started from
    pid_t pid = -1;           // the office's process, a child of ours
    std::string pipeName;     // the pipe it is to accept our connection on
    bool ownTmp = false;      // whether it runs with a /tmp of its own (OfficeTmp)
    QString profileDirectory; // the profile slot it runs on
    int profileLock = -1;     // an open descriptor holding that slot's lock
    std::chrono::steady_clock::time_point started; // when its process was started

    QByteArray encoded() const;
    static std::optional<OfficeHandOver> decoded(const QByteArray &text);
    // The hand-over in this process's environment, if any; the variable is removed either way,
    // so that no office started later inherits it.
    static std::optional<OfficeHandOver> take();
};
