#include "tests/support/OtherUser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OtherUser {

namespace {

// A user namespace where this user is root, the subordinate ids are the other users and the
// mounts are its own.
const QStringList UserNamespace{QStringLiteral("--map-auto"), QStringLiteral("--map-root-user"),
                                QStringLiteral("--mount")};

// Starts unshare with arguments in a process group of its own, which endGroup() ends: where
// the namespace is refused (in a chroot), unshare exits but the helper it forked to map the ids
// waits for ever.
void startUnshare(QProcess &process, const QStringList &arguments)
{
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL); // it goes with the test, however the test ends
    });
    process.start(QStringLiteral("unshare"), arguments);
}

void endGroup(const QProcess &process, qint64 pid)
{
    if (pid > 0 && process.state() == QProcess::NotRunning)
        ::kill(-pid_t(pid), SIGKILL);
}

// Empty when this machine lets the user make such a namespace with "nobody" in it; else why not.
QString whyNoUserNamespace()
{
    static const QString why = [] {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        startUnshare(probe, UserNamespace + QStringList{QStringLiteral("setpriv"),
                                                        QStringLiteral("--reuid=%1").arg(Id),
                                                        QStringLiteral("--regid=%1").arg(Id),
                                                        QStringLiteral("--clear-groups"),
                                                        QStringLiteral("true")});
        const qint64 pid = probe.processId();
        const auto end = qScopeGuard([&] { endGroup(probe, pid); });
        if (!probe.waitForStarted())
            return QStringLiteral("unshare is not installed");
        if (!probe.waitForFinished(60000)) {
            probe.kill();
            probe.waitForFinished();
            return QStringLiteral("unshare did not end");
        }
        if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return QString();
        return QString::fromLocal8Bit(probe.readAll()).trimmed();
    }();
    return why;
}

// Empty when sudo lets this user run a command as root without asking; else why not.
QString whyNoSudo()
{
    QProcess sudo;
    sudo.setProcessChannelMode(QProcess::MergedChannels);
    sudo.start(QStringLiteral("sudo"), {QStringLiteral("-n"), QStringLiteral("true")});
    if (!sudo.waitForStarted())
        return QStringLiteral("sudo is not installed");
    if (!sudo.waitForFinished(60000)) {
        sudo.kill();
        sudo.waitForFinished();
        return QStringLiteral("sudo did not end");
    }
    if (sudo.exitStatus() == QProcess::NormalExit && sudo.exitCode() == 0)
        return QString();
    return QString::fromLocal8Bit(sudo.readAll()).trimmed();
}

// Run by sudo as root, with the test's environment: the case, with a folder of its own in the
// folder given first (the test program's, not /tmp, which some cases replace), its home, cache
// and runtime folder there, removed afterwards, so that nothing of root's is left among the
// user's files (the office profiles in the build tree, say).
const char *const AsRootWithFoldersOfItsOwn = R"(
place=$(mktemp -d -p "$1") && mkdir -m 0700 "$place/cache" "$place/runtime" || exit 1
shift
HOME=$place XDG_CACHE_HOME=$place/cache XDG_RUNTIME_DIR=$place/runtime \
    CORVENNA_ROOT_CASE_FOLDER=$place "$@"
status=$?
rm -rf "$place"
exit $status
)";

// How a user's case runs as root: the command that runs the given program as root (empty with
// why when this machine offers no way), and what the child is called in a report.
struct WayToRoot
{
    QString program;
    QStringList arguments;
    QString name;
    QString why;
};

const WayToRoot &wayToRoot()
{
    static const WayToRoot way = [] {
        const QString noNamespace = whyNoUserNamespace();
        if (noNamespace.isEmpty())
            return WayToRoot{QStringLiteral("unshare"),
                             UserNamespace + QStringList{QStringLiteral("--")},
                             QStringLiteral("root of a user namespace"), QString()};
        const QString noSudo = whyNoSudo();
        if (noSudo.isEmpty()) {
            // sudo passes no environment on: env gives the child the test's own.
            QStringList arguments{QStringLiteral("-n"), QStringLiteral("--"), QStringLiteral("env"),
                                  QStringLiteral("-i")};
            arguments << QProcessEnvironment::systemEnvironment().toStringList();
            arguments << QStringLiteral("sh") << QStringLiteral("-c")
                      << QString::fromLatin1(AsRootWithFoldersOfItsOwn) << QStringLiteral("sh")
                      << QCoreApplication::applicationDirPath();
            return WayToRoot{QStringLiteral("sudo"), arguments, QStringLiteral("root by sudo"),
                             QString()};
        }
        return WayToRoot{QString(), QStringList(), QString(),
                         QStringLiteral("needs root; this machine allows the user neither a user "
                                        "namespace with their subordinate ids (/etc/subuid, "
                                        "newuidmap of uidmap): ") +
                             noNamespace + QStringLiteral("; nor sudo -n: ") + noSudo};
    }();
    return way;
}

} // namespace

QString rootCaseFolder()
{
    return ::geteuid() == 0 ? qEnvironmentVariable("CORVENNA_ROOT_CASE_FOLDER") : QString();
}

RootCase runCaseAsRoot()
{
    if (::geteuid() == 0)
        return {};
    const WayToRoot &way = wayToRoot();
    if (way.program.isEmpty())
        return {RootCase::Skipped, way.why};
    QString selected = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        selected += QLatin1Char(':') + QString::fromUtf8(QTest::currentDataTag());
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList arguments =
        way.arguments + QStringList{QCoreApplication::applicationFilePath(), selected};
    if (way.program == QLatin1String("unshare")) {
        startUnshare(child, arguments);
    } else {
        // The child goes with the test, however the test ends.
        child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        child.start(way.program, arguments);
    }
    const qint64 pid = child.processId();
    const auto end = qScopeGuard([&] {
        if (way.program == QLatin1String("unshare"))
            endGroup(child, pid);
    });
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit)
        return {RootCase::Failed,
                QStringLiteral("the case as %1 did not end normally:\n").arg(way.name) +
                    QString::fromLocal8Bit(child.readAll())};
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (child.exitCode() != 0)
        return {RootCase::Failed, QStringLiteral("as %1:\n").arg(way.name) + output};
    // A skip in the child is the case's skip.
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("SKIP")))
            return {RootCase::Skipped, line};
    return {RootCase::Passed, QString()};
}

bool startThisProgram(QProcess &child, QTemporaryDir &place, const QStringList &arguments)
{
    // The program runs from a copy that the other user may reach, wherever the build tree is
    // (a clone in a private folder, say), with a runtime folder of its own, so that Qt makes
    // none for it in /tmp.
    const QString program = place.filePath(QStringLiteral("child"));
    const QString runtime = place.filePath(QStringLiteral("runtime"));
    if (!place.isValid() || !openForReading(place.path()) ||
        !QFile::copy(QCoreApplication::applicationFilePath(), program) ||
        ::chmod(QFile::encodeName(program).constData(), 0755) != 0 || !QDir().mkdir(runtime) ||
        !giveFile(runtime, 0700))
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // A sanitized build's leak suppressions go with the copy, for the same reason.
    QStringList leakOptions =
        environment.value(QStringLiteral("LSAN_OPTIONS")).split(QLatin1Char(':'));
    for (QString &option : leakOptions)
        if (option.startsWith(QLatin1String("suppressions="))) {
            const QString copy = place.filePath(QStringLiteral("lsan.supp"));
            if (!QFile::copy(option.mid(13), copy) ||
                ::chmod(QFile::encodeName(copy).constData(), 0644) != 0)
                return false;
            option = QStringLiteral("suppressions=") + copy;
        }
    if (environment.contains(QStringLiteral("LSAN_OPTIONS")))
        environment.insert(QStringLiteral("LSAN_OPTIONS"), leakOptions.join(QLatin1Char(':')));
    child.setProcessEnvironment(environment);
    child.setChildProcessModifier([] {
        // Groups first, the user last: once the user is dropped, nothing else may be.
        if (::setgroups(0, nullptr) != 0 || ::setgid(Id) != 0 || ::setuid(Id) != 0 ||
            ::geteuid() != Id)
            ::_exit(125);
    });
    child.start(program, arguments);
    return child.waitForStarted();
}

Outcome runThisProgram(const QStringList &arguments)
{
    QTemporaryDir place;
    QProcess child;
    Outcome outcome;
    if (!startThisProgram(child, place, arguments))
        return outcome;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return outcome;
    }
    outcome.exitCode = child.exitCode();
    outcome.finished = child.exitStatus() == QProcess::NormalExit && outcome.exitCode == 0;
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
