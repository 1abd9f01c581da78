// corvenna.launcher: the program's launcher, executed by corvenna (the first stage, which has
// started the reader ahead of a first start after boot). The program itself (corvenna.bin,
// beside it) loads Qt's graphical libraries before its first line runs, which takes a good part
// of the time its first office needs to start. This small program, which needs only Qt's core,
// starts that office first and then executes the program in its own process: the office stays
// its child, and the program takes it over (WordApplication::startInBackground). Should
// anything stand in the way, no office is started here and the program starts its own, as when
// it is run directly.

#include "platform/SessionBus.h"
#include "platform/office/RunningOffice.h"
#include "platform/office/launcher/ColdStartReadAhead.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The end of the reader's pipe that the first stage handed on, if any: a number naming a pipe
// open in this process (not one of the standard three); the variable is removed either way.
int handedReader()
{
    const QByteArray given = qgetenv(ColdStartReadAhead::variable);
    ::unsetenv(ColdStartReadAhead::variable);
    bool number = false;
    const int fd = given.toInt(&number);
    struct stat status;
    if (!number || fd <= STDERR_FILENO || ::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
        return -1;
    return fd;
}

} // namespace

int main(int, char **argv)
{
    const int reader = handedReader();
    // The office gets the environment the program would give it.
    SessionBus::startNoneForUs();
    const QString folder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
    const QByteArray program = QFile::encodeName(folder + QStringLiteral("/corvenna.bin"));
    // One handed over by whatever started us is not ours to pass on.
    ::unsetenv(OfficeHandOver::variable);
    // The office starts once the reader has found its libraries (150 ms at most).
    ColdStartReadAhead::awaitLibrariesFound(reader);
    if (::access(program.constData(), X_OK) == 0) {
        const OfficeInstallation installation = OfficeInstallation::fromEnvironment(folder);
        if (const auto handOver = RunningOffice::launchAhead(installation))
            ::setenv(OfficeHandOver::variable, handOver->encoded().constData(), 1);
    }
    // The program takes no arguments: it is given none of ours, only its name.
    char *const arguments[] = {argv[0] ? argv[0] : const_cast<char *>(program.constData()),
                               nullptr};
    ::execv(program.constData(), arguments);
    std::fprintf(stderr, "corvenna: %s: %s\n", program.constData(), std::strerror(errno));
    return 127; // an office started here ends with us
}
