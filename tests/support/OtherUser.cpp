#include "tests/support/OtherUser.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OtherUser {

Outcome runThisProgram(const QStringList &arguments)
{
    // The child's own runtime folder, so that Qt makes none for it in /tmp.
    QTemporaryDir runtime;
    if (!runtime.isValid() || !giveFile(runtime.path(), 0700))
        return Outcome();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    child.setProcessEnvironment(environment);
    child.setChildProcessModifier([] {
        // Groups first, the user last: once the user is dropped, nothing else may be.
        if (::setgroups(0, nullptr) != 0 || ::setgid(Id) != 0 || ::setuid(Id) != 0 ||
            ::geteuid() != Id)
            ::_exit(125);
    });
    child.start(QCoreApplication::applicationFilePath(), arguments);
    Outcome outcome;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return outcome;
    }
    outcome.exitCode = child.exitCode();
    outcome.finished = child.exitStatus() == QProcess::NormalExit && outcome.exitCode != 125;
    outcome.output = child.readAllStandardOutput();
    outcome.errors = child.readAllStandardError();
    return outcome;
}

bool openForReading(const QString &folder)
{
    return ::chmod(QFile::encodeName(folder).constData(), 0755) == 0;
}

bool giveFile(const QString &path, unsigned mode)
{
    const QByteArray native = QFile::encodeName(path);
    return ::chown(native.constData(), Id, Id) == 0 && ::chmod(native.constData(), mode) == 0;
}

} // namespace OtherUser
