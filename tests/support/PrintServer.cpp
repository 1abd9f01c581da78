/*
 * Runs a private CUPS scheduler for tests, with its configuration, spool, logs and socket in one
 * temporary folder. start() builds that folder, launches cupsd and waits until the socket answers;
 * after that, queues are added by lpadmin calls directed to the same socket. The logs and spool
 * are read straight from the folder, so those readers need start() to have run first. Steps that
 * fail return false and leave the reason in mError.
 */
#include "tests/support/PrintServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    // write() reports bytes, so the comparison is with the UTF-8 length and not the number of
    // characters.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

PrintServer::PrintServer() = default;

PrintServer::~PrintServer()
{
    // Runs before the members are destroyed, so the daemon is stopped before the temporary folder
    // it works in is removed.
    stop();
}

QString PrintServer::cannotRun()
{
    // Given explicit folders, findExecutable() searches those and not PATH, so a user whose PATH
    // lacks the sbin folders still finds cupsd. The first obstacle met is the one reported; an
    // empty result means there is none.
    for (const char *program : {"cupsd", "lpadmin"})
        if (QStandardPaths::findExecutable(
                QString::fromLatin1(program),
                {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")})
                .isEmpty())
            return QStringLiteral("%1 is not installed (scripts/setup.sh installs it)")
                .arg(QLatin1String(program));
    if (!QFile::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")))
        return QStringLiteral("cups-pdf is not installed (scripts/setup.sh installs it)");
    if (geteuid() != 0)
        return QStringLiteral("cups-pdf's backend runs only under a print server started as root");
    return QString();
}

QString PrintServer::socket() const
{
    return mFolder ? mFolder->filePath(QStringLiteral("cups.sock")) : QString();
}

QString PrintServer::log() const
{
    // A log that cupsd has not created yet reads as empty, the same as one without entries.
    QFile file(mFolder->filePath(QStringLiteral("log/error_log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString PrintServer::pageLog() const
{
    QFile file(mFolder->filePath(QStringLiteral("log/page_log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool PrintServer::start()
{
    // In the system's temporary folder, not the build tree: the filters, as lp, must reach it
    // through every folder above it, and a unix socket's path has a short limit.
    mFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/cups-XXXXXX"));
    if (!mFolder->isValid()) {
        mError = mFolder->errorString();
        return false;
    }
    const QString root = mFolder->path();
    // QTemporaryDir makes its folder for the owner alone; this widens it to 0755 so that lp can
    // pass through.
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::ExeOther);
    // Null where the system has no such user; the folders then keep the owner that created them.
    const passwd *lp = getpwnam("lp");
    for (const char *name : {"config", "spool", "temp", "cache", "state", "log"}) {
        const QString folder = mFolder->filePath(QLatin1String(name));
        QDir().mkpath(folder);
        // The scheduler's children work as lp in these.
        if (lp && QByteArray("spool temp cache").contains(name))
            if (::chown(QFile::encodeName(folder).constData(), lp->pw_uid, lp->pw_gid) != 0) {
                mError = QStringLiteral("cannot give %1 to lp").arg(folder);
                return false;
            }
    }
    const auto path = [&](const char *name) { return mFolder->filePath(QLatin1String(name)); };
    const QString daemonConfig =
        QStringLiteral("Listen %1\n"
                       "Browsing No\n"
                       "BrowseLocalProtocols none\n"
                       "DefaultAuthType None\n"
                       "WebInterface No\n"
                       "LogLevel info\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                       "</Policy>\n")
            .arg(socket());
    // Everything the scheduler writes is directed into the folders made above, which keeps it
    // apart from a system-wide CUPS. FileDevice Yes lets a queue have a file: device.
    const QString filesConfig =
        QStringLiteral("ServerRoot %1\nRequestRoot %2\nTempDir %3\n"
                       "CacheDir %4\nStateDir %5\nErrorLog %6\n"
                       "AccessLog %7\nPageLog %8\nPrintcap %9\n"
                       "FileDevice Yes\n")
            .arg(path("config"), path("spool"), path("temp"), path("cache"), path("state"),
                 path("log/error_log"), path("log/access_log"), path("log/page_log"),
                 path("config/printcap"));
    if (!writeFile(path("cupsd.conf"), daemonConfig) ||
        !writeFile(path("cups-files.conf"), filesConfig)) {
        mError = QStringLiteral("cannot write the server's configuration");
        return false;
    }
    mDaemon.setProcessChannelMode(QProcess::ForwardedChannels);
    // -f keeps cupsd in the foreground as the direct child. If it detached, mDaemon would count as
    // ended and the wait below would fail.
    mDaemon.start(QStringLiteral("cupsd"),
                  {QStringLiteral("-f"), QStringLiteral("-c"), path("cupsd.conf"),
                   QStringLiteral("-s"), path("cups-files.conf")});
    if (!mDaemon.waitForStarted(30000)) {
        mError = mDaemon.errorString();
        return false;
    }
    // Up once its socket takes a connection.
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // A daemon that exits early, over its configuration for instance, is reported at once with
        // its log instead of after the full minute.
        if (mDaemon.state() != QProcess::Running) {
            mError = QStringLiteral("cupsd ended: %1").arg(log());
            return false;
        }
        QLocalSocket probe;
        probe.connectToServer(socket());
        if (probe.waitForConnected(1000))
            return true;
        // A refused connection fails immediately, so without this pause the loop would spin until
        // the socket exists.
        QThread::msleep(50);
    }
    mError = QStringLiteral("cupsd did not answer: %1").arg(log());
    return false;
}

void PrintServer::stop()
{
    if (mDaemon.state() != QProcess::NotRunning) {
        // Asks cupsd to end first and kills it only after 30 seconds. The folder stays, so the
        // logs can still be read after stop().
        mDaemon.terminate();
        if (!mDaemon.waitForFinished(30000)) {
            mDaemon.kill();
            mDaemon.waitForFinished(30000);
        }
    }
}

bool PrintServer::administer(const QString &command, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the CUPS command at this server's socket; without it, lpadmin would change the
    // machine's own print system.
    environment.insert(QStringLiteral("CUPS_SERVER"), socket());
    process.setProcessEnvironment(environment);
    process.start(command, arguments);
    // Also taken when the command cannot start at all; the message then ends without any error
    // text.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        mError = QStringLiteral("%1 %2: %3")
                     .arg(command, arguments.join(QLatin1Char(' ')),
                          QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

bool PrintServer::addPdfQueue(const QString &name, const QString &paper, bool makeDefault,
                              const QString &device)
{
    // The place of -E matters: after -p it enables the queue and lets it accept jobs, while before
    // it would ask for encryption.
    if (!administer(QStringLiteral("lpadmin"),
                    {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), device,
                     QStringLiteral("-P"),
                     QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"),
                     QStringLiteral("-o"), QStringLiteral("PageSize=") + paper}))
        return false;
    // Without makeDefault the second lpadmin call is skipped and the result is true. If that call
    // fails, the queue itself still exists.
    return !makeDefault || administer(QStringLiteral("lpadmin"), {QStringLiteral("-d"), name});
}

QStringList PrintServer::spoolFiles() const
{
    // CUPS names a job's control file with a leading c and its document files with a leading d;
    // the pattern leaves other spool entries out.
    return QDir(mFolder->filePath(QStringLiteral("spool")))
        .entryList({QStringLiteral("c*"), QStringLiteral("d*")}, QDir::Files);
}

QString PrintServer::pdfFolder()
{
    // cups-pdf's Out setting, with the job owner's home from the password file.
    QString out = QStringLiteral("${HOME}/PDF");
    QFile config(QStringLiteral("/etc/cups/cups-pdf.conf"));
    if (config.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(config.readAll()).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("Out ")))
                out = line.mid(4).trimmed();
    // The password file is asked first because HOME may have been changed for the test process, as
    // it is for a case run through sudo.
    const passwd *user = getpwuid(geteuid());
    return out.replace(QStringLiteral("${HOME}"),
                       user ? QFile::decodeName(user->pw_dir) : QDir::homePath());
}
