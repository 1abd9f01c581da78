#include "core/ErrorReport.h"
#include "core/ProgramContext.h"
#include "labels/FillInHost.h"
#include "labels/FillInRun.h"
#include "labels/LabelTemplate.h"
#include "platform/Failure.h"
#include "platform/office/OfficeInstallation.h"
#include "platform/office/WordApplication.h"
#include "tests/support/CompoundFile.h"
#include "tests/support/OtherUser.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/SocketProbe.h"
#include "tests/support/StoppedProcess.h"
#include "tests/support/TestContext.h"

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// The office processes this program has running: its soffice.bin children.
QList<pid_t> officeChildren(pid_t parent = ::getpid())
{
    QProcess pgrep;
    pgrep.start(QStringLiteral("pgrep"),
                {QStringLiteral("-P"), QString::number(parent), QStringLiteral("soffice.bin")});
    pgrep.waitForFinished(10000);
    QList<pid_t> pids;
    for (const QByteArray &line : pgrep.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            pids << pid_t(line.trimmed().toLongLong());
    return pids;
}

// The named unix sockets that a process holds, from its open files and /proc/net/unix.
QStringList socketsOf(pid_t pid)
{
    QSet<QByteArray> inodes;
    const QString fds = QStringLiteral("/proc/%1/fd/").arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char buffer[256];
        const ssize_t size =
            ::readlink(QFile::encodeName(fds + fd).constData(), buffer, sizeof buffer - 1);
        const QByteArray link(buffer, size > 0 ? size : 0);
        if (link.startsWith("socket:["))
            inodes.insert(link.mid(8).chopped(1));
    }
    QStringList paths;
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return paths;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && fields[7].startsWith('/') && inodes.contains(fields[6]))
            paths << QFile::decodeName(fields[7]);
    }
    return paths;
}

// The sockets of every office of ours that a drill killed or stopped, as they were just before.
QMutex killedSocketsMutex;
QStringList killedSockets;

void noteSocketsOf(const QList<pid_t> &offices)
{
    QMutexLocker lock(&killedSocketsMutex);
    for (pid_t office : offices)
        killedSockets << socketsOf(office);
}

// Signals every office of this program; returns how many there were.
int signalOffice(int signal)
{
    const QList<pid_t> offices = officeChildren();
    noteSocketsOf(offices);
    for (pid_t pid : offices)
        if (signal == SIGSTOP)
            StoppedProcess::stop(pid); // the drill goes on once it has taken hold
        else
            ::kill(pid, signal);
    return int(offices.size());
}

// The soffice.bin children of this process, straight from the kernel's lists of each thread's
// children: quick, and usable on any thread.
QList<pid_t> officeChildrenFromProc()
{
    QList<pid_t> pids;
    const QString tasks = QStringLiteral("/proc/%1/task/").arg(::getpid());
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks + task + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().simplified().split(' ')) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(child)));
            if (!child.isEmpty() && comm.open(QIODevice::ReadOnly) &&
                comm.readAll().trimmed() == "soffice.bin")
                pids << pid_t(child.toLongLong());
        }
    }
    return pids;
}

// Kills this program's offices the moment anything but the template is written in folder or in
// a folder made there: the office's save, caught while it writes.
class KillAtFirstWrite
{
public:
    explicit KillAtFirstWrite(const QString &folder)
        : mFolder(QFile::encodeName(folder)), mNotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        inotify_add_watch(mNotify, mFolder.constData(), IN_CREATE | IN_MODIFY);
        mThread = std::thread([this] { watch(); });
    }
    ~KillAtFirstWrite()
    {
        mStop = true;
        mThread.join();
        ::close(mNotify);
    }
    bool killed() const { return mKilled; }
    QByteArray what() const { return mWhat; }

private:
    void watch()
    {
        alignas(inotify_event) char buffer[4096];
        while (!mStop && !mKilled) {
            pollfd ready{mNotify, POLLIN, 0};
            if (poll(&ready, 1, 10) <= 0)
                continue;
            const ssize_t size = read(mNotify, buffer, sizeof buffer);
            for (ssize_t at = 0; at < size && !mKilled;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                const QByteArray name =
                    event->len ? mPrefix.value(event->wd) + QByteArray(event->name) : QByteArray();
                if (name == "template.dot" || name.isEmpty())
                    continue;
                if (event->mask & IN_ISDIR) {
                    // A folder for the save: the office's files will come into it.
                    const QByteArray inside = mFolder + '/' + name;
                    mPrefix[inotify_add_watch(mNotify, inside.constData(), IN_CREATE | IN_MODIFY)] =
                        name + '/';
                    if (!QDir(QFile::decodeName(inside)).isEmpty())
                        kill(name + "/...");
                } else if (event->mask & IN_MODIFY) {
                    kill(name); // data written: a file made only to try the place is passed over
                }
            }
        }
    }
    void kill(const QByteArray &what)
    {
        // Stopped first, at once: a fast office would otherwise finish its save while its
        // sockets are being noted.
        const QList<pid_t> offices = officeChildrenFromProc();
        for (pid_t pid : offices)
            ::kill(pid, SIGSTOP);
        noteSocketsOf(offices);
        for (pid_t pid : offices)
            ::kill(pid, SIGKILL);
        mWhat = what;
        mKilled = true;
    }

    QByteArray mFolder;
    int mNotify;
    QHash<int, QByteArray> mPrefix; // of the folders made in mFolder
    std::atomic<bool> mStop{false};
    std::atomic<bool> mKilled{false};
    QByteArray mWhat;
    std::thread mThread;
};

// Stands in for the main window: the address, and a hook for the moment a field is read,
// which falls in the middle of the first office session.
class DrillHost : public FillInHost
{
public:
    std::function<void(int)> onFieldRead;
    QString picturePath;
    QString documentPath;
    bool pictureLoaded = false;
    bool shown = false;

    QString fieldText(int number) const override
    {
        if (onFieldRead)
            onFieldRead(number);
        static const char *address[] = {
            "Nell Brackwater", "27 Fallow Lane", "Suite 201", "Greywick", "NH", "04172"};
        return QString::fromLatin1(address[number - 1]);
    }
    void setPointerBusy(bool) override {}
    void loadPreviewPicture(const QString &path, const QStringList &, const QByteArray &) override
    {
        picturePath = path;
        QImage picture;
        if (!picture.load(path))
            throw std::runtime_error("The picture file could not be read.");
        pictureLoaded = true;
    }
    void setPreviewDocument(const QString &path) override { documentPath = path; }
    void showPreview() override { shown = true; }
    void hideMainWindow() override {}
};

// --- The real program, on an X display of the test's own -----------------------------------

// Standard output of a short command, with DISPLAY set when display is given.
QString outputOf(const QString &program, const QStringList &arguments,
                 const QString &display = QString(), int *exitCode = nullptr)
{
    QProcess command;
    if (!display.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        command.setProcessEnvironment(environment);
    }
    command.start(program, arguments);
    if (!command.waitForFinished(30000)) {
        command.kill();
        command.waitForFinished();
        return QString();
    }
    if (exitCode)
        *exitCode = command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
    return QString::fromLocal8Bit(command.readAllStandardOutput());
}

// The processes that carry a variable setting in their environment, as every process a program
// started with it starts does (its offices and whatever they start in turn), wherever they were
// moved to once their parent ended.
QList<pid_t> processesWith(const QByteArray &setting)
{
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toLongLong(&number));
        if (!number || pid == ::getpid())
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environment.open(QIODevice::ReadOnly) &&
            environment.readAll().split('\0').contains(setting))
            found << pid;
    }
    return found;
}

// Everything in folder and below it, relative to it; folders end in a slash.
QStringList everythingUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QString relative = QDir(folder).relativeFilePath(entry.filePath());
        found << (entry.isDir() && !entry.isSymLink() ? relative + QLatin1Char('/') : relative);
    }
    found.sort();
    return found;
}

// The mask bits of the bit of a signal in /proc/<pid>/status's lists (SigIgn, SigCgt).
bool signalListed(pid_t pid, const char *list, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(list) + ':'))
            return (line.mid(qstrlen(list) + 1).trimmed().toULongLong(nullptr, 16) >>
                    (signal - 1)) &
                   1;
    return false;
}

bool running(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

// Waits for the first file event in a folder tree that matches: a file made, written to the end
// or moved in. Folders made in the tree are watched as they come.
class TreeWatch
{
public:
    using Match = std::function<bool(const QString &path, std::uint32_t mask)>;

    explicit TreeWatch(const QString &root) : mNotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        add(root, nullptr);
    }
    ~TreeWatch() { ::close(mNotify); }
    TreeWatch(const TreeWatch &) = delete;
    TreeWatch &operator=(const TreeWatch &) = delete;

    // The path of the first match, or an empty text when none came within timeoutMs.
    QString waitFor(const Match &matches, int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        alignas(inotify_event) char buffer[8192];
        while (waited.elapsed() < timeoutMs) {
            pollfd ready{mNotify, POLLIN, 0};
            if (poll(&ready, 1, 10) <= 0)
                continue;
            const ssize_t size = read(mNotify, buffer, sizeof buffer);
            for (ssize_t at = 0; at < size;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (!event->len || !mFolders.contains(event->wd))
                    continue;
                const QString path =
                    mFolders.value(event->wd) + QLatin1Char('/') + QFile::decodeName(event->name);
                if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) {
                    QString found;
                    add(path, &matches, &found);
                    if (!found.isEmpty())
                        return found;
                } else if (matches(path, event->mask)) {
                    return path;
                }
            }
        }
        return QString();
    }

private:
    // Watches folder and the folders in it. Files already there (in a folder made since the watch
    // began, they came before it was watched: a quick press saves its document into its new
    // folder at once) are offered to matches as made, written and moved in.
    void add(const QString &folder, const Match *matches, QString *found = nullptr)
    {
        const int watch = inotify_add_watch(mNotify, QFile::encodeName(folder).constData(),
                                            IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR);
        if (watch < 0)
            return;
        mFolders.insert(watch, folder);
        for (const QFileInfo &entry : QDir(folder).entryInfoList(
                 QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.isDir() && !entry.isSymLink())
                add(entry.filePath(), matches, found);
            else if (matches && found && found->isEmpty() &&
                     (*matches)(entry.filePath(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO))
                *found = entry.filePath();
        }
    }

    int mNotify;
    QHash<int, QString> mFolders;
};

} // namespace

// Faults on purpose, against the real office and real files: after each, the reports that are
// due, no hang, no office process left, and nothing left in the temporary folder but what the
// run keeps.
class TestFaultDrills : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void officeKilledInTheFirstSession();
    void officeKilledInTheSnapshot();
    void officeKilledDuringTheSave();
    void hungOfficeIsStoppedByTheWatchdog();
    void endAskedForWhileACallHangsComesThrough();
    void diskFull_data();
    void diskFull();
    void spareStuckInItsProfileHoldsNoPressUp();
    void programKilledDuringARun();
    void noOfficeStartsOnceTheEndHasBegun();

    // The real program, on a display of the test's own.
    void initTestCase();
    void cleanupTestCase();
    void signalOrCloseDuringAPress_data();
    void signalOrCloseDuringAPress();
    void killedProgramsFilesGoAtTheNextStart_data();
    void killedProgramsFilesGoAtTheNextStart();
    void signalIgnoredAtStartStaysIgnored_data();
    void signalIgnoredAtStartStaysIgnored();
    void startUpCheckFaults_data();
    void startUpCheckFaults();
    void startUpChecksOfficeIsKeptReady();
    void programsOfTwoPidNamespacesShareTmp();
    void everyWayOutEndsWhateverIsStuck_data();
    void everyWayOutEndsWhateverIsStuck();
    void qtIsGivenNoArgument_data();
    void qtIsGivenNoArgument();
    void readersPipeGoesNoFurtherThanTheLauncher_data();
    void readersPipeGoesNoFurtherThanTheLauncher();

private:
    QList<int> reportedSteps(const QString &procedure) const;
    QStringList leftInTemp() const;
    // No socket of a killed office is left, and nothing of this program's offices has come
    // into /tmp since the drill began. Unless officesSeen is false (a moment at which the
    // program may run no office at all), an office was seen when the program was stopped.
    void verifyNothingLeftInTmp(bool officesSeen = true);

    QStringList mTmpBefore;

    // The test's own X display and session bus, for the real program.
    QProcess mDisplayServer;
    QProcess mBus;
    QString mDisplay;
    QString mBusAddress;
    // Folders under mTemp for the real program: its settings, its private and temporary folders.
    QString programPath(const char *name) const { return mTemp->filePath(QLatin1String(name)); }
    void prepareProgramFolders();
    // Starts the program with its settings, private folder (XDG_RUNTIME_DIR) and temporary folder
    // (TMPDIR) under mTemp, TEMP there too when withTemp, on the test's display unless offscreen;
    // ignoring is a signal set to be ignored in the program from its start; variables are added
    // to its environment; executable is the file of the build folder started, with arguments.
    // wrapper, when given, is a command that the program's path is added to, which runs it.
    void startProgram(QProcess &program, bool withTemp, bool offscreen = false, int ignoring = 0,
                      const QProcessEnvironment &variables = QProcessEnvironment(),
                      const QStringList &wrapper = QStringList(),
                      const QString &executable = QStringLiteral("corvenna"),
                      const QStringList &arguments = {});
    QStringList windowsOf(pid_t program) const;
    // The program's windows on screen with their sizes, for a failure's message: a box that
    // waits for an answer tells why a press went no further.
    QString windowSummary(pid_t program) const;
    QString waitForMainWindow(pid_t program) const;
    // The program's two offices kept ready, up and listening.
    QList<pid_t> waitForSpares(pid_t program) const;
    void press(const QString &window) const;
    // Everything of the program left in its working, private and temporary folders, and in /tmp.
    QStringList leftBehind(pid_t program) const;

    std::unique_ptr<QTemporaryDir> mTemp;
    ScriptedPrompter mPrompter;
    ProgramContext mContext;
    DrillHost mHost;
};

// The offices kept ready while the user types, as the main window keeps them: the drills'
// faults reach them too (every office of the program is signalled).
static void keepSparesReady(const OfficeInstallation &office)
{
    WordApplication::keepSpares(office, LabelTemplate::bytes());
    WordApplication::waitUntilSettled();
}

void TestFaultDrills::init()
{
    mTemp = std::make_unique<QTemporaryDir>();
    qputenv("TEMP", mTemp->path().toLocal8Bit());
    mPrompter.clear();
    mHost = DrillHost();
    mContext = testContext(&mPrompter);
    QGuiApplication::clipboard()->clear();
    {
        QMutexLocker lock(&killedSocketsMutex);
        killedSockets.clear();
    }
    mTmpBefore =
        QDir(QStringLiteral("/tmp"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void TestFaultDrills::verifyNothingLeftInTmp(bool officesSeen)
{
    // The offices kept ready go first: a new one may have taken a killed one's profile, and so
    // the name of its single-instance socket.
    WordApplication::dropSpares();
    WordApplication::waitUntilSettled();
    QStringList sockets;
    {
        QMutexLocker lock(&killedSocketsMutex);
        sockets = killedSockets;
    }
    QVERIFY2(!sockets.isEmpty() || !officesSeen, "no office was seen when it was killed");
    // A socket that something listens on is no leftover: the profile of a killed office is free
    // again, and an office that another program (another test of the suite, run beside this
    // one) started on it since has made a socket of the same name. Such a program holds the
    // profile from before its office starts, which passes the sweep of the next start by (the
    // office replaces the dead socket as it binds); on a loaded machine that start takes a while.
    for (const QString &socket : sockets)
        QTRY_VERIFY2_WITH_TIMEOUT((!QFileInfo::exists(socket) && !QFileInfo(socket).isSymLink()) ||
                                      listenedOn(socket),
                                  qPrintable(socket + QStringLiteral(" is left")), 60000);
    QStringList names;
    for (const QString &socket : sockets)
        names << QFileInfo(socket).fileName();
    const QStringList after =
        QDir(QStringLiteral("/tmp"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QString ours = QStringLiteral("corvenna_%1_").arg(::getpid());
    for (const QString &entry : after)
        if (!mTmpBefore.contains(entry) && !listenedOn(QStringLiteral("/tmp/") + entry))
            QVERIFY2(!names.contains(entry) && !entry.contains(ours),
                     qPrintable(QStringLiteral("/tmp/") + entry + QStringLiteral(" is new")));
}

void TestFaultDrills::cleanup()
{
    WordApplication::dropSpares();
    WordApplication::waitUntilSettled();
    QTRY_VERIFY_WITH_TIMEOUT(officeChildren().isEmpty(), 10000);
    qunsetenv("TEMP");
    mTemp.reset();
}

QList<int> TestFaultDrills::reportedSteps(const QString &procedure) const
{
    return mPrompter.reportedSteps(QStringLiteral("Form1"), procedure);
}

QStringList TestFaultDrills::leftInTemp() const
{
    return QDir(mTemp->path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void TestFaultDrills::officeKilledInTheFirstSession()
{
    // Killed while the street address is read for its replacement.
    mHost.onFieldRead = [](int number) {
        if (number == 2)
            signalOffice(SIGKILL);
    };
    keepSparesReady(mContext.office);
    FillInRun run(mContext, mHost);
    run.PushButton6_Click();
    const QList<int> steps = reportedSteps(QStringLiteral("PushButton6_Click"));
    QVERIFY(!steps.isEmpty());
    // The first call after the kill fails, and so does every later call on that session.
    QCOMPARE(steps.first(), 172);
    QVERIFY(steps.contains(246));
    QVERIFY(!steps.contains(258));
    // The snapshot has nothing to open, the preview nothing to show; the run still ends.
    QVERIFY(reportedSteps(QStringLiteral("SaveDocAsJPG")).contains(118));
    QVERIFY(steps.contains(264));
    QVERIFY(mHost.shown);
    QVERIFY(!run.busy());
    QCOMPARE(leftInTemp(), QStringList());
    verifyNothingLeftInTmp();
}

void TestFaultDrills::officeKilledInTheSnapshot()
{
    keepSparesReady(mContext.office);
    FillInRun run(mContext, mHost);
    int reads = 0;
    run.snapshot().setClipboardReader([&] {
        if (++reads == 1)
            signalOffice(SIGKILL); // the picture is already on the clipboard
        return QGuiApplication::clipboard()->image();
    });
    run.PushButton6_Click();
    QCOMPARE(reportedSteps(QStringLiteral("PushButton6_Click")), QList<int>());
    // Closing and quitting a dead office fail; the picture it made is still used.
    QCOMPARE(reportedSteps(QStringLiteral("SaveDocAsJPG")), (QList<int>{124}));
    QVERIFY(mHost.pictureLoaded);
    QVERIFY(!run.busy());
    // The filled document stays for the preview; nothing else is left.
    QCOMPARE(leftInTemp().size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^wrenly[1-9]{8}\\.doc$"))
                .match(leftInTemp().first())
                .hasMatch());
    verifyNothingLeftInTmp();
}

void TestFaultDrills::officeKilledDuringTheSave()
{
    FillInRun run(mContext, mHost);
    {
        const KillAtFirstWrite killer(mTemp->path());
        run.PushButton6_Click();
        QVERIFY(killer.killed());
        qInfo("killed when %s was made", killer.what().constData());
    }
    const QList<int> steps = reportedSteps(QStringLiteral("PushButton6_Click"));
    QVERIFY2(!steps.isEmpty(), qPrintable(mPrompter.texts().join(QStringLiteral(" | "))));
    // The save fails; or, where the office's save has returned by the time the kill lands (seen
    // with testing's LibreOffice 26.8 on the sanitized build), the first call after it (step
    // 248 asks nothing of the office).
    QVERIFY2(steps.first() == 246 || steps.first() == 250,
             qPrintable(QStringLiteral("first reported step %1").arg(steps.first())));
    QVERIFY(!run.busy());
    if (steps.first() == 250) {
        // The save was done: the document is there whole, for the preview.
        QCOMPARE(leftInTemp(), QStringList{QFileInfo(mHost.documentPath).fileName()});
        QFile document(mHost.documentPath);
        QVERIFY(document.open(QIODevice::ReadOnly));
        QCOMPARE(CompoundFile::isWordTemplate(document.readAll()), std::optional<bool>(false));
        document.close();
        QVERIFY(QFile::remove(mHost.documentPath));
    }
    // Neither a document in part nor anything of the office's is left.
    QCOMPARE(leftInTemp(), QStringList());
    verifyNothingLeftInTmp();
}

void TestFaultDrills::hungOfficeIsStoppedByTheWatchdog()
{
    // A shorter bound for this drill only, and still one that no call of a loaded machine
    // takes (a sanitized build in a fresh root, cold): the others keep the normal one.
    mContext.office.callTimeoutMs = 10000;
    int stopped = 0;
    mHost.onFieldRead = [&stopped](int number) {
        if (number == 2)
            stopped = signalOffice(SIGSTOP);
    };
    keepSparesReady(mContext.office);
    FillInRun run(mContext, mHost);
    run.PushButton6_Click();
    const QList<int> steps = reportedSteps(QStringLiteral("PushButton6_Click"));
    QVERIFY(stopped > 0);
    QVERIFY2(!steps.isEmpty(), qPrintable(mPrompter.texts().join(QStringLiteral(" | "))));
    QCOMPARE(steps.first(), 172);
    QVERIFY2(mPrompter.boxes.first().text.contains(QStringLiteral("10 seconds")),
             qPrintable(mPrompter.boxes.first().text));
    QVERIFY(!run.busy());
    QCOMPARE(leftInTemp(), QStringList());
    verifyNothingLeftInTmp();
}

// While a call of the press waits on an office that does not answer, the windows' thread still
// gets to a close of its window or a signal: the end is asked for then, while the stopped
// office is still there, not once the call's bound has run out and the office has been killed.
// (The test's end kills the offices, as the program's end does, so that the call fails at once.)
void TestFaultDrills::endAskedForWhileACallHangsComesThrough()
{
    mContext.office.callTimeoutMs = 20000;
    FillInRun run(mContext, mHost);
    WordApplication::whileWaiting(
        [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    const auto noHook = qScopeGuard([] { WordApplication::whileWaiting({}); });
    QList<pid_t> stopped;
    bool asked = false;
    bool officesStillStopped = false;
    mHost.onFieldRead = [&](int number) {
        if (number != 2)
            return;
        stopped = officeChildren();
        signalOffice(SIGSTOP);
        QTimer::singleShot(300, [&] {
            asked = true;
            officesStillStopped =
                !stopped.isEmpty() && std::all_of(stopped.begin(), stopped.end(),
                                                  [](pid_t office) { return running(office); });
            signalOffice(SIGKILL);
        });
    };
    keepSparesReady(mContext.office);
    run.PushButton6_Click();
    QVERIFY(asked);
    QVERIFY2(officesStillStopped, "the end came through only once the call's bound had run out");
    const QList<int> steps = reportedSteps(QStringLiteral("PushButton6_Click"));
    QVERIFY(!steps.isEmpty());
    QCOMPARE(steps.first(), 172);
    QVERIFY(!run.busy());
    QCOMPARE(leftInTemp(), QStringList());
    verifyNothingLeftInTmp();
}

void TestFaultDrills::diskFull_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<int>("firstStep");
    QTest::newRow("no room for the template") << "12k"
                                              << "PushButton6_Click" << 110;
    QTest::newRow("no room for the picture") << "256k"
                                             << "SaveDocAsJPG" << 122;
}

void TestFaultDrills::diskFull()
{
    QFETCH(QString, size);
    QFETCH(QString, procedure);
    QFETCH(int, firstStep);
    AS_ROOT_CASE(); // to mount a small file system
    const QString full = mTemp->filePath(QStringLiteral("full"));
    QVERIFY(QDir().mkpath(full));
    const QByteArray options = "size=" + size.toLatin1() + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, options.constData()) != 0)
        QSKIP("this machine does not allow mounting a tmpfs here");
    auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(full).constData(), MNT_DETACH); });
    qputenv("TEMP", full.toLocal8Bit());

    keepSparesReady(mContext.office);
    FillInRun run(mContext, mHost);
    run.PushButton6_Click();
    const QList<int> steps = reportedSteps(procedure);
    QVERIFY2(!steps.isEmpty(), qPrintable(mPrompter.texts().join(QStringLiteral(" | "))));
    QCOMPARE(steps.first(), firstStep);
    QVERIFY(mPrompter.boxes.first().text.startsWith(Failure::systemMessage(ENOSPC)) ||
            procedure != QLatin1String("PushButton6_Click"));
    QVERIFY(!run.busy());
    // Neither a half-written template nor a half-written picture is left behind.
    for (const QString &name : QDir(full).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(name.endsWith(QStringLiteral(".doc")), qPrintable(name));
}

// A thread of this process that sits in a FIFO's open(): a file of an office profile that never
// opens, as on a disk that no longer answers.
static bool threadWaitsOnAFifo()
{
    const QString tasks = QStringLiteral("/proc/%1/task/").arg(::getpid());
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(tasks + task + QStringLiteral("/wchan"));
        if (wchan.open(QIODevice::ReadOnly) && wchan.readAll() == "wait_for_partner")
            return true;
    }
    return false;
}

// An office kept ready whose start is stuck before its office runs, in a file of its profile that
// never opens, holds up neither the start of another office nor the press that takes it over:
// the press waits one bound for it and reports, as for any office that does not answer.
void TestFaultDrills::spareStuckInItsProfileHoldsNoPressUp()
{
    mContext.office.callTimeoutMs = 10000; // as the watchdog's drill: no call of a loaded machine
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    // The second profile, set up but for its font set-up, which is a FIFO nobody writes.
    const QString profile = cache.filePath(QStringLiteral("corvenna/office/profile-1"));
    QVERIFY(QDir().mkpath(profile + QStringLiteral("/user")));
    QFile settings(profile + QStringLiteral("/user/registrymodifications.xcu"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.close();
    const QByteArray fifo = QFile::encodeName(profile + QStringLiteral("/office-fonts.conf"));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // The stuck open() comes loose once something opens the FIFO to write: then, and before the
    // cache goes, the offices are given up and waited for.
    const QByteArray cacheBefore = qgetenv("XDG_CACHE_HOME");
    const auto release = [&fifo] {
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    };
    auto settle = qScopeGuard([&] {
        release();
        WordApplication::dropSpares();
        WordApplication::waitUntilSettled();
        qputenv("XDG_CACHE_HOME", cacheBefore);
    });
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));

    WordApplication::keepSpares(mContext.office, LabelTemplate::bytes());
    QTRY_VERIFY_WITH_TIMEOUT(threadWaitsOnAFifo(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(WordApplication::readySpares(), 1, 60000);

    // A step that does not end lets the stuck start loose after a while, to fail here: first
    // the press, then the start of another office.
    enum Phase { Press, AnotherStart, Done };
    std::atomic<int> phase{Press}, loosenedIn{Done};
    std::thread patience([&] {
        for (int waitedFor = Press; waitedFor != Done && loosenedIn == Done;) {
            QElapsedTimer waited;
            waited.start();
            while (phase == waitedFor && waited.elapsed() < 90000)
                QThread::msleep(20);
            if (phase == waitedFor) {
                loosenedIn = waitedFor;
                release();
            }
            waitedFor = phase;
        }
    });
    auto joinPatience = qScopeGuard([&] {
        phase = Done;
        patience.join();
    });
    FillInRun run(mContext, mHost);
    run.PushButton6_Click();
    QVERIFY2(loosenedIn != Press, "the press waited for the stuck start until it came loose");
    phase = AnotherStart;
    // The fill-in took the office that was up; the snapshot's office is the one that is stuck,
    // and the preview has no picture to show.
    QCOMPARE(reportedSteps(QStringLiteral("PushButton6_Click")), QList<int>{264});
    const QList<int> snapshot = reportedSteps(QStringLiteral("SaveDocAsJPG"));
    QVERIFY2(!snapshot.isEmpty(), "the snapshot reported nothing");
    QCOMPARE(snapshot.first(), 116);
    QVERIFY2(mPrompter.boxes.first().text.contains(
                 QStringLiteral("The word processor did not answer within 10 seconds")),
             qPrintable(mPrompter.boxes.first().text));
    QVERIFY(!run.busy());
    QVERIFY(threadWaitsOnAFifo());
    // Another office still starts, on a profile of its own, while that start is stuck.
    try {
        WordApplication::create(mContext.office)->quit();
    } catch (const Failure &failure) {
        QFAIL(qPrintable(failure.description()));
    }
    QVERIFY2(loosenedIn == Done, "another office started only once the stuck start came loose");
    QVERIFY(threadWaitsOnAFifo());
    joinPatience.dismiss();
    phase = Done;
    patience.join();
    settle.dismiss();
    release();
    WordApplication::dropSpares();
    WordApplication::waitUntilSettled();
    qputenv("XDG_CACHE_HOME", cacheBefore);
    verifyNothingLeftInTmp(false);
}

void TestFaultDrills::programKilledDuringARun()
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TEMP"), mTemp->path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-in-a-session")});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForReadyRead(60000));
    QCOMPARE(child.readLine().trimmed(), QByteArray("holding"));
    const pid_t pid = pid_t(child.processId());
    // The run's office, and the one kept ready for its snapshot (the one it took over is started
    // again only once the press is over).
    QList<pid_t> offices;
    QTRY_VERIFY_WITH_TIMEOUT((offices = officeChildren(pid)).size() == 2, 10000);
    // All listening, with their sockets made.
    for (pid_t office : offices)
        QTRY_VERIFY_WITH_TIMEOUT(socketsOf(office).size() >= 2, 20000);
    noteSocketsOf(offices);
    ::kill(pid, SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    // The offices go with it.
    for (pid_t office : offices)
        QTRY_VERIFY_WITH_TIMEOUT(::kill(office, 0) != 0, 10000);
    // An office shows as ended while its other threads still end: its sockets are held until
    // the last has. Only then have they been left.
    {
        QMutexLocker lock(&killedSocketsMutex);
        for (const QString &socket : killedSockets)
            QTRY_VERIFY_WITH_TIMEOUT(!listenedOn(socket), 10000);
    }

    // The next program to start an office removes what they left.
    QProcess next;
    next.setProcessEnvironment(environment);
    next.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start-once")});
    QVERIFY(next.waitForFinished(60000));
    QCOMPARE(next.readAllStandardOutput().trimmed(), QByteArray("started"));
    verifyNothingLeftInTmp();
}

// The program's end kills its offices, and the offices kept ready are not started again in their
// place: the program ends with none running.
void TestFaultDrills::noOfficeStartsOnceTheEndHasBegun()
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TEMP"), mTemp->path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--end-for-good")});
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("offices before 2, after 0"));
}

void TestFaultDrills::initTestCase()
{
    // Xvfb picks a free display and writes its number once it takes connections.
    mDisplayServer.start(QStringLiteral("Xvfb"),
                         {QStringLiteral("-displayfd"), QStringLiteral("1"),
                          QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-noreset")});
    QVERIFY2(mDisplayServer.waitForStarted(),
             "Xvfb is not installed (scripts/setup.sh installs it)");
    QTRY_VERIFY_WITH_TIMEOUT(mDisplayServer.canReadLine(), 30000);
    mDisplay = QLatin1Char(':') + QString::fromLatin1(mDisplayServer.readLine().trimmed());
    // A session bus of the test's own, as a desktop gives its programs.
    mBus.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    QVERIFY2(mBus.waitForStarted(), "dbus-daemon is not installed");
    QTRY_VERIFY_WITH_TIMEOUT(mBus.canReadLine(), 30000);
    mBusAddress = QString::fromLatin1(mBus.readLine().trimmed());
}

void TestFaultDrills::cleanupTestCase()
{
    for (QProcess *server : {&mBus, &mDisplayServer}) {
        server->terminate();
        if (!server->waitForFinished(10000)) {
            server->kill();
            server->waitForFinished();
        }
    }
}

void TestFaultDrills::prepareProgramFolders()
{
    for (const char *name : {"config", "runtime", "tmp", "work", "bin"})
        QVERIFY(QDir().mkpath(programPath(name)));
    QVERIFY(QFile::setPermissions(programPath("runtime"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The address typed in an earlier session, so that the document holds one.
    QFile settings(programPath("config") + QStringLiteral("/Quellmark.ini"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[Corvenna]\nText1=Nell Brackwater\nText2=27 Fallow Lane\nText3=Suite 201\n"
                   "Text4=Greywick\nText5=NH\nText6=04172\n");
    settings.close();
    // The home page, opened on one start in a hundred, goes nowhere.
    QFile browser(programPath("bin") + QStringLiteral("/xdg-open"));
    QVERIFY(browser.open(QIODevice::WriteOnly));
    browser.write("#!/bin/sh\nexit 0\n");
    browser.close();
    QVERIFY(browser.setPermissions(browser.permissions() | QFile::ExeOwner));
}

void TestFaultDrills::startProgram(QProcess &program, bool withTemp, bool offscreen, int ignoring,
                                   const QProcessEnvironment &variables, const QStringList &wrapper,
                                   const QString &executable, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"TEMP", "WAYLAND_DISPLAY", "SESSION_MANAGER", "DISPLAY"})
        environment.remove(QLatin1String(name));
    if (withTemp)
        environment.insert(QStringLiteral("TEMP"), programPath("work"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       offscreen ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    if (!offscreen)
        environment.insert(QStringLiteral("DISPLAY"), mDisplay);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), mBusAddress);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), programPath("config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), programPath("runtime"));
    environment.insert(QStringLiteral("TMPDIR"), programPath("tmp"));
    environment.insert(QStringLiteral("PATH"), programPath("bin") + QLatin1Char(':') +
                                                   environment.value(QStringLiteral("PATH")));
    environment.insert(variables);
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(mTemp->path());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    if (ignoring != 0)
        program.setChildProcessModifier([ignoring] { ::signal(ignoring, SIG_IGN); });
    const QString path = QStringLiteral(CORVENNA_BUILD_DIR "/") + executable;
    if (wrapper.isEmpty())
        program.start(path, arguments);
    else
        program.start(wrapper.first(), wrapper.mid(1) << path << arguments);
    QVERIFY(program.waitForStarted());
}

QStringList TestFaultDrills::windowsOf(pid_t program) const
{
    return outputOf(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--all"),
                     QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(program), QStringLiteral("--name"),
                     QStringLiteral("^Corvenna$")},
                    mDisplay)
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString TestFaultDrills::windowSummary(pid_t program) const
{
    QStringList summary;
    for (const QString &window : windowsOf(program))
        summary << window + QLatin1Char(' ') +
                       outputOf(QStringLiteral("xdotool"),
                                {QStringLiteral("getwindowgeometry"), window}, mDisplay)
                           .section(QStringLiteral("Geometry: "), 1)
                           .trimmed();
    return QStringLiteral("windows on screen: ") + summary.join(QStringLiteral(", "));
}

QString TestFaultDrills::waitForMainWindow(pid_t program) const
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 120000 && running(program)) {
        const QStringList windows = windowsOf(program);
        if (windows.size() == 1)
            return windows.first();
        QTest::qWait(100);
    }
    return QString();
}

QList<pid_t> TestFaultDrills::waitForSpares(pid_t program) const
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000 && running(program)) {
        const QList<pid_t> offices = officeChildren(program);
        if (offices.size() == 2 && std::all_of(offices.begin(), offices.end(), [](pid_t office) {
                return socketsOf(office).size() >= 2;
            }))
            return offices;
        QTest::qWait(50);
    }
    return {};
}

void TestFaultDrills::press(const QString &window) const
{
    // "Start Creating Template": client x 8..528, y 42..69.
    int exitCode = -1;
    outputOf(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
              QStringLiteral("268"), QStringLiteral("55"), QStringLiteral("click"),
              QStringLiteral("1")},
             mDisplay, &exitCode);
    QCOMPARE(exitCode, 0);
}

QStringList TestFaultDrills::leftBehind(pid_t program) const
{
    QStringList left;
    for (const QString &entry : everythingUnder(programPath("work")))
        left << QStringLiteral("TEMP/") + entry;
    // The private folder itself may stay, empty. (The desktop's own settings, dconf, keep a file
    // beside it.)
    for (const QString &entry :
         everythingUnder(programPath("runtime") + QStringLiteral("/corvenna")))
        left << QStringLiteral("XDG_RUNTIME_DIR/corvenna/") + entry;
    for (const QString &entry : everythingUnder(programPath("tmp")))
        left << QStringLiteral("TMPDIR/") + entry;
    // The program's offices' pipes, by its pid: what was there before the drill began is
    // another's (a program of the same pid that a user of another id, or a killed run, left).
    const QString pipes = QStringLiteral("_corvenna_%1_").arg(program);
    for (const QString &entry :
         QDir(QStringLiteral("/tmp"))
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (entry.contains(pipes) && !mTmpBefore.contains(entry))
            left << QStringLiteral("/tmp/") + entry;
    return left;
}

namespace {

// The moments of a press, each told by what it makes in the folders.
TreeWatch::Match moment(const QString &name)
{
    if (name == QLatin1String("template written"))
        return [](const QString &path, std::uint32_t mask) {
            return QFileInfo(path).fileName() == QLatin1String("template.dot") &&
                   (mask & IN_CLOSE_WRITE);
        };
    if (name == QLatin1String("document saved"))
        return [](const QString &path, std::uint32_t mask) {
            static const QRegularExpression document(QStringLiteral("^wrenly[1-9]{8}\\.doc$"));
            return document.match(QFileInfo(path).fileName()).hasMatch() && (mask & IN_MOVED_TO) &&
                   !path.contains(QLatin1String("/.corvenna-save-"));
        };
    if (name == QLatin1String("picture written"))
        return [](const QString &path, std::uint32_t mask) {
            // Written whole beside its name, then linked or renamed to it.
            return QFileInfo(path).fileName() == QLatin1String("temp.bmp") &&
                   (mask & (IN_CREATE | IN_MOVED_TO));
        };
    // The office's PDF of the sheet, which the picture is rendered from.
    return [](const QString &path, std::uint32_t) { return path.endsWith(QLatin1String(".pdf")); };
}

} // namespace

void TestFaultDrills::signalOrCloseDuringAPress_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QString>("way");
    for (const char *moment :
         {"template written", "document saved", "picture written", "preview shown"})
        for (const char *way : {"SIGTERM", "SIGHUP", "SIGINT", "close"})
            QTest::addRow("%s, %s", moment, way) << moment << way;
}

// The program ends as closing its window on screen ends it, whenever the desktop or the user asks:
// the offices go, and so do the working files of the press under way (the template, the document
// with the user's address, the picture) or the document the preview holds.
void TestFaultDrills::signalOrCloseDuringAPress()
{
    QFETCH(QString, moment);
    QFETCH(QString, way);
    prepareProgramFolders();
    QProcess program;
    startProgram(program, true);
    if (QTest::currentTestFailed())
        return;
    const pid_t pid = pid_t(program.processId());
    auto killProgram = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    const QString main = waitForMainWindow(pid);
    QVERIFY2(!main.isEmpty(), "the main window did not come up");
    QVERIFY(!waitForSpares(pid).isEmpty());

    QString window = main;
    TreeWatch watch(mTemp->path());
    press(main);
    if (moment == QLatin1String("preview shown")) {
        // The preview in the main window's place, the picture already deleted.
        QElapsedTimer waited;
        waited.start();
        QStringList windows;
        const auto shown = [&] {
            windows = windowsOf(pid);
            return windows.size() == 1 && windows.first() != main &&
                   QDir(programPath("work")).entryList(QDir::Files | QDir::Hidden).size() == 1;
        };
        while (waited.elapsed() < 120000 && !shown())
            QTest::qWait(50);
        QVERIFY2(shown(), qPrintable(windows.join(QLatin1Char(' '))));
        window = windows.first();
        // The offices the press took over are started again now, and end with the program.
        QVERIFY(!waitForSpares(pid).isEmpty());
        QTest::qWait(3000); // and warmed up, as a user finds them
    } else {
        QVERIFY2(!watch.waitFor(::moment(moment), 120000).isEmpty(),
                 qPrintable(QStringLiteral("the press never reached: ") + moment +
                            QStringLiteral("; ") + windowSummary(pid)));
    }
    // The program's offices as the signal finds them, once one of them listens if one comes
    // up soon: a loaded machine may wake the test only past the moment, the press's offices
    // gone and the next ones kept ready still on their way up (or, late in a press, not
    // started again until its preview is shown), with no socket yet that could be left over.
    QList<pid_t> offices;
    const auto oneListens = [&] {
        offices = officeChildren(pid);
        return std::any_of(offices.begin(), offices.end(),
                           [](pid_t office) { return !socketsOf(office).isEmpty(); });
    };
    QElapsedTimer listening;
    listening.start();
    while (!oneListens() && listening.elapsed() < 10000)
        QTest::qWait(50);
    noteSocketsOf(offices);

    if (way == QLatin1String("close")) {
        int exitCode = -1;
        outputOf(QStringLiteral(CORVENNA_BUILD_DIR "/tests/x11_close_window"), {window}, mDisplay,
                 &exitCode);
        QCOMPARE(exitCode, 0);
    } else {
        const int signal = way == QLatin1String("SIGTERM")  ? SIGTERM
                           : way == QLatin1String("SIGHUP") ? SIGHUP
                                                            : SIGINT;
        QCOMPARE(::kill(pid, signal), 0);
    }
    QVERIFY2(program.waitForFinished(30000), "the program did not end");
    killProgram.dismiss();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    for (const pid_t office : offices)
        QTRY_VERIFY_WITH_TIMEOUT(!running(office), 10000);
    const QStringList left = leftBehind(pid);
    QVERIFY2(left.isEmpty(),
             qPrintable(QStringLiteral("left: ") + left.join(QStringLiteral(", "))));
    // No office is started alongside a press: on a slow machine its offices may all be done by
    // the time the drill looks, until the preview is up and those it took over are started
    // again (which the drill waits for there).
    verifyNothingLeftInTmp(moment == QLatin1String("preview shown"));
}

void TestFaultDrills::killedProgramsFilesGoAtTheNextStart_data()
{
    QTest::addColumn<QString>("moment");
    QTest::newRow("killed once the document is saved") << "document saved";
    QTest::newRow("killed while the picture is made") << "picture being made";
}

// A program killed in the middle of a press (kill -9, a crash) cannot clean up; the next start
// removes what it left in the private folder, and nothing of another program still running.
void TestFaultDrills::killedProgramsFilesGoAtTheNextStart()
{
    QFETCH(QString, moment);
    prepareProgramFolders();
    // The working files go to the private folder: TEMP is not set.
    QProcess live, killed, next;
    auto killPrograms = qScopeGuard([&] {
        for (QProcess *program : {&live, &killed, &next}) {
            program->kill();
            program->waitForFinished();
        }
    });

    // A program that goes on running, its preview shown.
    startProgram(live, false);
    if (QTest::currentTestFailed())
        return;
    const pid_t livePid = pid_t(live.processId());
    const QString liveWindow = waitForMainWindow(livePid);
    QVERIFY(!liveWindow.isEmpty());
    QVERIFY(!waitForSpares(livePid).isEmpty());
    press(liveWindow);
    QTRY_VERIFY_WITH_TIMEOUT(
        windowsOf(livePid).size() == 1 && windowsOf(livePid).first() != liveWindow, 120000);
    static const QRegularExpression document(QStringLiteral("wrenly[1-9]{8}\\.doc$"));
    const QString privateFolder = programPath("runtime") + QStringLiteral("/corvenna");
    QStringList liveFiles;
    QTRY_VERIFY_WITH_TIMEOUT((liveFiles = everythingUnder(privateFolder)).filter(document).size() ==
                                     1 &&
                                 liveFiles.filter(QStringLiteral("temp.bmp")).isEmpty(),
                             10000);

    // A second one, killed in its press.
    startProgram(killed, false);
    const pid_t killedPid = pid_t(killed.processId());
    const QString killedWindow = waitForMainWindow(killedPid);
    QVERIFY(!killedWindow.isEmpty());
    QVERIFY(!waitForSpares(killedPid).isEmpty());
    {
        TreeWatch watch(mTemp->path());
        press(killedWindow);
        QVERIFY2(!watch.waitFor(::moment(moment), 120000).isEmpty(),
                 qPrintable(QStringLiteral("the press never reached: ") + moment +
                            QStringLiteral("; ") + windowSummary(killedPid)));
        noteSocketsOf(officeChildren(killedPid));
        QCOMPARE(::kill(killedPid, SIGKILL), 0);
    }
    QVERIFY(killed.waitForFinished(30000));
    QStringList leftByKilled;
    for (const QString &entry : everythingUnder(privateFolder))
        if (!liveFiles.contains(entry))
            leftByKilled << privateFolder + QLatin1Char('/') + entry;
    for (const QString &entry : everythingUnder(programPath("tmp")))
        leftByKilled << programPath("tmp") + QLatin1Char('/') + entry;
    QVERIFY2(!leftByKilled.filter(document).isEmpty(), "the killed program left no document");

    // The next start clears what the killed one left, before its window comes up.
    startProgram(next, false);
    const pid_t nextPid = pid_t(next.processId());
    QVERIFY(!waitForMainWindow(nextPid).isEmpty());
    QStringList stillThere;
    for (const QString &entry : leftByKilled)
        if (QFileInfo::exists(entry) || QFileInfo(entry).isSymLink())
            stillThere << entry;
    QVERIFY2(stillThere.isEmpty(),
             qPrintable(QStringLiteral("still there: ") + stillThere.join(QStringLiteral(", "))));
    QStringList liveLost;
    for (const QString &entry : liveFiles)
        if (!QFileInfo::exists(privateFolder + QLatin1Char('/') + entry))
            liveLost << entry;
    QVERIFY2(liveLost.isEmpty(), qPrintable(QStringLiteral("the running program lost: ") +
                                            liveLost.join(QStringLiteral(", "))));
    QVERIFY(running(livePid));

    // The two running ones end as a logout ends them, and leave nothing.
    for (QProcess *program : {&live, &next}) {
        QCOMPARE(::kill(pid_t(program->processId()), SIGTERM), 0);
        QVERIFY(program->waitForFinished(30000));
        QCOMPARE(program->exitCode(), 0);
    }
    killPrograms.dismiss();
    const QStringList left = leftBehind(livePid) + leftBehind(killedPid) + leftBehind(nextPid);
    QVERIFY2(left.isEmpty(),
             qPrintable(QStringLiteral("left: ") + left.join(QStringLiteral(", "))));
    // The killed press's offices may all be done by the time the drill looked (none is started
    // alongside a press).
    verifyNothingLeftInTmp(false);
}

void TestFaultDrills::signalIgnoredAtStartStaysIgnored_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGHUP, as nohup starts a program") << int(SIGHUP);
    QTest::newRow("SIGINT, as a shell starts a background job") << int(SIGINT);
}

// Whoever started the program with a signal ignored asked for it to outlive that signal.
void TestFaultDrills::signalIgnoredAtStartStaysIgnored()
{
    QFETCH(int, signal);
    prepareProgramFolders();
    QProcess program;
    startProgram(program, true, true, signal);
    if (QTest::currentTestFailed())
        return;
    const pid_t pid = pid_t(program.processId());
    auto killProgram = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    // Up, with its handlers set and its offices kept ready.
    const QList<pid_t> offices = waitForSpares(pid);
    QCOMPARE(offices.size(), 2);
    QVERIFY(signalListed(pid, "SigCgt", SIGTERM));
    QVERIFY(signalListed(pid, "SigIgn", signal));
    QVERIFY(!signalListed(pid, "SigCgt", signal));
    QCOMPARE(::kill(pid, signal), 0);
    QVERIFY(!program.waitForFinished(2000));
    QVERIFY(running(pid));
    for (const pid_t office : offices)
        QVERIFY(running(office));
    // SIGTERM still ends it.
    QCOMPARE(::kill(pid, SIGTERM), 0);
    QVERIFY(program.waitForFinished(30000));
    killProgram.dismiss();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// What the start-up check's office does wrong; the script stands in for soffice.bin in an office
// folder that otherwise links to the real one (%1: the real office's folder). No script: the
// office folder does not exist.
void TestFaultDrills::startUpCheckFaults_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("boundMs"); // the bound on one call, 0 for the normal one
    QTest::newRow("no office") << QString() << 0;
    QTest::newRow("office killed in the check")
        << "#!/bin/sh\n( sleep 0.05; kill -KILL $$ ) &\nexec %1/soffice.bin \"$@\"\n"
        << 0;
    // With a child of its own, which only the end of the office's whole process group takes.
    QTest::newRow("hung office at start") << "#!/bin/sh\nsleep 600 &\nexec sleep 600\n" << 1500;
}

// The real program whose start-up check finds no working office: the check's message box, the
// real one, and no main window; its OK ends the program, and nothing of it is left running.
void TestFaultDrills::startUpCheckFaults()
{
    QFETCH(QString, script);
    QFETCH(int, boundMs);
    prepareProgramFolders();
    const QString office = programPath("office");
    if (!script.isEmpty()) {
        const QString real = OfficeInstallation::fromEnvironment(QString()).programDir;
        QVERIFY(QDir().mkpath(office));
        for (const QFileInfo &entry :
             QDir(real).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            if (entry.fileName() != QLatin1String("soffice.bin"))
                QVERIFY(QFile::link(entry.absoluteFilePath(), office + "/" + entry.fileName()));
        QFile program(office + QStringLiteral("/soffice.bin"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        // Each start of an office is counted.
        QString text = script.contains(QLatin1String("%1")) ? script.arg(real) : script;
        text.insert(text.indexOf(QLatin1Char('\n')) + 1,
                    QStringLiteral("echo $$ >> \"$CORVENNA_DRILL_RUN/office-starts\"\n"));
        program.write(text.toLocal8Bit());
        program.close();
        QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // Every process the program starts carries this mark: its offices, and what they start.
    const QByteArray mark = "CORVENNA_DRILL_RUN=" + QFile::encodeName(mTemp->path());
    QProcessEnvironment variables;
    variables.insert(QStringLiteral("CORVENNA_DRILL_RUN"), mTemp->path());
    variables.insert(QStringLiteral("CORVENNA_OFFICE_PROGRAM"), office);
    if (boundMs > 0)
        variables.insert(QStringLiteral("CORVENNA_OFFICE_TIMEOUT_MS"), QString::number(boundMs));
    QProcess program;
    startProgram(program, true, false, 0, variables);
    if (QTest::currentTestFailed())
        return;
    const pid_t pid = pid_t(program.processId());
    // Whatever the checks below find, nothing of this run stays after it.
    auto endLeftOvers = qScopeGuard([&] {
        for (const pid_t left : processesWith(mark))
            ::kill(left, SIGKILL);
    });
    auto killProgram = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });

    // One window titled Corvenna: the check's message box, a dialog of its own size, not the
    // main window (a normal window, 536x265 inside).
    QStringList windows;
    QTRY_VERIFY_WITH_TIMEOUT((windows = windowsOf(pid)).size() == 1 || !running(pid), 120000);
    QCOMPARE(windows.size(), 1);
    const QString box = windows.first();
    const QString geometry =
        outputOf(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), box}, mDisplay);
    QVERIFY2(geometry.contains(QStringLiteral("Geometry: ")), qPrintable(geometry));
    QVERIFY2(!geometry.contains(QStringLiteral("Geometry: 536x265")), qPrintable(geometry));
    const QString type =
        outputOf(QStringLiteral("xprop"),
                 {QStringLiteral("-id"), box, QStringLiteral("_NET_WM_WINDOW_TYPE")}, mDisplay);
    QVERIFY2(type.contains(QStringLiteral("= _NET_WM_WINDOW_TYPE_DIALOG")), qPrintable(type));
    QCOMPARE(windowsOf(pid), QStringList{box});

    // Its OK ends the program, and no other window came up meanwhile. The box is given the
    // focus, as a window manager gives it a new window, so that the key comes as typed.
    int exitCode = -1;
    outputOf(QStringLiteral("xdotool"),
             {QStringLiteral("windowfocus"), QStringLiteral("--sync"), box}, mDisplay, &exitCode);
    QCOMPARE(exitCode, 0);
    outputOf(QStringLiteral("xdotool"),
             {QStringLiteral("key"), QStringLiteral("--window"), box, QStringLiteral("Return")},
             mDisplay);
    // The key's release finds the box gone, and xdotool gives up on it: the display would keep
    // the key down for the next program.
    auto releaseKey = qScopeGuard([&] {
        outputOf(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Return")},
                 mDisplay);
    });
    QElapsedTimer waited;
    waited.start();
    while (!program.waitForFinished(50) && waited.elapsed() < 10000) {
        const QStringList now = windowsOf(pid);
        QVERIFY2(now.isEmpty() || now == QStringList{box}, qPrintable(now.join(QLatin1Char(' '))));
    }
    QVERIFY2(program.state() == QProcess::NotRunning, "the program did not end");
    killProgram.dismiss();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(processesWith(mark), QList<pid_t>(), 10000);
    const QStringList left = leftBehind(pid);
    QVERIFY2(left.isEmpty(),
             qPrintable(QStringLiteral("left: ") + left.join(QStringLiteral(", "))));
    // The check's office alone was started: none of those kept ready for the window, which
    // never came up, while the message waited for its OK.
    if (!script.isEmpty()) {
        QFile starts(mTemp->filePath(QStringLiteral("office-starts")));
        QVERIFY(starts.open(QIODevice::ReadOnly));
        QCOMPARE(starts.readAll().count('\n'), 1);
    }
}

// The start-up check's office, started as the program starts, is the first of the two offices
// the main window keeps ready once it is on screen: only one more is started.
void TestFaultDrills::startUpChecksOfficeIsKeptReady()
{
    prepareProgramFolders();
    QProcess program;
    startProgram(program, true);
    if (QTest::currentTestFailed())
        return;
    const pid_t pid = pid_t(program.processId());
    auto killProgram = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    // The offices seen before the main window came up: a scan counts only when the window check
    // made after it still found none, so that no office asked for once it is up is among them.
    QSet<pid_t> beforeWindow;
    QStringList windows;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 120000 && running(pid)) {
        const QList<pid_t> offices = officeChildren(pid);
        windows = windowsOf(pid);
        if (!windows.isEmpty())
            break;
        for (const pid_t office : offices)
            beforeWindow.insert(office);
        QTest::qWait(20);
    }
    QCOMPARE(windows.size(), 1);
    QCOMPARE(beforeWindow.size(), 1);
    const pid_t checks = *beforeWindow.begin();
    const QList<pid_t> spares = waitForSpares(pid);
    QCOMPARE(spares.size(), 2);
    QVERIFY2(spares.contains(checks), "the start-up check's office is not kept ready");

    QCOMPARE(::kill(pid, SIGTERM), 0);
    QVERIFY(program.waitForFinished(30000));
    killProgram.dismiss();
    QCOMPARE(program.exitCode(), 0);
    for (const pid_t office : spares)
        QTRY_VERIFY_WITH_TIMEOUT(!running(office), 10000);
}

namespace {

// The processes whose parent is parent.
QList<pid_t> childrenOf(pid_t parent)
{
    QList<pid_t> pids;
    const QString tasks = QStringLiteral("/proc/%1/task/").arg(parent);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks + task + QStringLiteral("/children"));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray &child : children.readAll().simplified().split(' '))
                if (!child.isEmpty())
                    pids << pid_t(child.toLongLong());
    }
    return pids;
}

} // namespace

// Two programs of one user in pid namespaces of their own (containers, sandboxes) that share
// /tmp and the private folder, each the second process of its namespace: the same pid. Each
// press goes through, neither touches the other's files or sockets, and each ends at once with
// its offices, leaving nothing.
void TestFaultDrills::programsOfTwoPidNamespacesShareTmp()
{
    // A shell as the namespace's first process, and the program as its second, pid 2.
    const QStringList wrapper = {QStringLiteral("unshare"),      QStringLiteral("--pid"),
                                 QStringLiteral("--fork"),       QStringLiteral("--mount-proc"),
                                 QStringLiteral("--kill-child"), QStringLiteral("sh"),
                                 QStringLiteral("-c"),           QStringLiteral("\"$0\"; exit $?")};
    {
        QProcess probe;
        probe.start(wrapper.first(), wrapper.mid(1) << QStringLiteral("true"));
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
            QSKIP("this machine does not allow pid namespaces of their own here");
    }
    prepareProgramFolders();
    // The working files go to the private folder, which both share: TEMP is not set.
    QProcess first, second;
    QList<pid_t> programs;
    auto killPrograms = qScopeGuard([&] {
        // Asked to end first, so that their offices' sockets go too.
        for (const pid_t pid : programs)
            ::kill(pid, SIGTERM);
        for (QProcess *program : {&first, &second}) {
            if (!program->waitForFinished(5000))
                program->kill();
            program->waitForFinished();
        }
    });
    // Each program as this namespace sees it: the shell's child.
    const auto programOf = [](const QProcess &wrapped) {
        QList<pid_t> shell, program;
        if ((shell = childrenOf(pid_t(wrapped.processId()))).size() == 1 &&
            (program = childrenOf(shell.first())).size() == 1)
            return program.first();
        return pid_t(0);
    };
    // Their windows carry the pid they have in their namespaces: 2, both.
    constexpr pid_t inItsNamespace = 2;
    QStringList windows;
    for (QProcess *program : {&first, &second}) {
        startProgram(*program, false, false, 0, QProcessEnvironment(), wrapper);
        if (QTest::currentTestFailed())
            return;
        pid_t pid = 0;
        QTRY_VERIFY_WITH_TIMEOUT((pid = programOf(*program)) != 0, 30000);
        programs << pid;
        QStringList now;
        QTRY_VERIFY_WITH_TIMEOUT((now = windowsOf(inItsNamespace)).size() == windows.size() + 1,
                                 120000);
        for (const QString &window : now)
            if (!windows.contains(window))
                windows << window;
        QCOMPARE(waitForSpares(pid).size(), 2);
    }
    // The first presses, then the second: each preview comes up in its main window's place.
    for (int i = 0; i < 2; ++i) {
        // Both are in the middle of the screen: the one pressed goes on top first.
        int exitCode = -1;
        outputOf(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), windows[i]}, mDisplay,
                 &exitCode);
        QCOMPARE(exitCode, 0);
        press(windows[i]);
        QStringList now;
        QTRY_VERIFY2_WITH_TIMEOUT((now = windowsOf(inItsNamespace)).size() == 2 &&
                                      !now.contains(windows[i]),
                                  qPrintable(QStringLiteral("the press of program %1 did not "
                                                            "show its preview; ")
                                                 .arg(i + 1) +
                                             windowSummary(inItsNamespace)),
                                  60000);
    }
    QCOMPARE(QDir(programPath("runtime") + QStringLiteral("/corvenna"))
                 .entryList({QStringLiteral("run-2-*")}, QDir::Dirs)
                 .size(),
             2);

    // The second ends as a logout ends it, while the first's preview still shows; then the first.
    for (int i : {1, 0}) {
        QProcess &program = i == 0 ? first : second;
        const QList<pid_t> offices = officeChildren(programs[i]);
        QVERIFY(!offices.isEmpty());
        noteSocketsOf(offices);
        QCOMPARE(::kill(programs[i], SIGTERM), 0);
        QVERIFY2(program.waitForFinished(10000), "the program did not end");
        QCOMPARE(program.exitCode(), 0);
        for (const pid_t office : offices)
            QTRY_VERIFY_WITH_TIMEOUT(!running(office), 10000);
        if (i == 1)
            QVERIFY(running(programs[0]));
    }
    killPrograms.dismiss();
    // (Sockets of pid 2 in /tmp from before the test are another run's.)
    QStringList left;
    for (const QString &entry : leftBehind(inItsNamespace))
        if (!entry.startsWith(QLatin1String("/tmp/")) || !mTmpBefore.contains(entry.mid(5)))
            left << entry;
    QVERIFY2(left.isEmpty(),
             qPrintable(QStringLiteral("left: ") + left.join(QStringLiteral(", "))));
    verifyNothingLeftInTmp();
}

void TestFaultDrills::everyWayOutEndsWhateverIsStuck_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("way");
    for (const char *fault :
         {"offices stopped", "a profile's file that never opens", "a full disk"})
        for (const char *way : {"SIGTERM", "close"})
            QTest::addRow("%s, %s", fault, way) << fault << way;
}

// Whatever a thread of the program is stuck in (an office that no longer runs, a file of the
// cache on a disk that does not answer, a full disk), a logout's signal or a close of the window
// ends the program at once: its offices go, and nothing of it is left.
void TestFaultDrills::everyWayOutEndsWhateverIsStuck()
{
    QFETCH(QString, fault);
    QFETCH(QString, way);
    prepareProgramFolders();
    QProcessEnvironment variables;
    QString cache = programPath("cache");
    std::optional<QByteArray> mounted;
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(mounted->constData(), MNT_DETACH);
    });
    if (fault == QLatin1String("a full disk")) {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        const QByteArray full = QFile::encodeName(programPath("full"));
        QVERIFY(QDir().mkpath(QFile::decodeName(full)));
        if (::mount("tmpfs", full.constData(), "tmpfs", 0, "size=256k,mode=0700") != 0)
            QSKIP("this machine does not allow mounting a tmpfs here");
        mounted = full;
        cache = QFile::decodeName(full) + QStringLiteral("/cache");
        QVERIFY(QDir().mkpath(cache));
        QVERIFY(QDir().mkpath(QFile::decodeName(full) + QStringLiteral("/work")));
        variables.insert(QStringLiteral("TEMP"), QFile::decodeName(full) + QStringLiteral("/work"));
        QFile filler(QFile::decodeName(full) + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    } else if (fault == QLatin1String("a profile's file that never opens")) {
        // The second profile, set up but for its font set-up, which is a FIFO nobody writes:
        // the thread that starts the second office kept ready waits in its open() for ever, as on
        // a network disk that no longer answers, while it holds what profiles are lent under.
        const QString profile = cache + QStringLiteral("/corvenna/office/profile-1");
        QVERIFY(QDir().mkpath(profile + QStringLiteral("/user")));
        QFile settings(profile + QStringLiteral("/user/registrymodifications.xcu"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.close();
        QCOMPARE(::mkfifo(QFile::encodeName(profile + QStringLiteral("/office-fonts.conf")), 0600),
                 0);
    }
    variables.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    QProcess program;
    startProgram(program, true, false, 0, variables);
    if (QTest::currentTestFailed())
        return;
    const pid_t pid = pid_t(program.processId());
    auto killProgram = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    const QString main = waitForMainWindow(pid);
    QVERIFY2(!main.isEmpty(), "the main window did not come up");
    if (fault == QLatin1String("a profile's file that never opens")) {
        // A thread of the program waits in the FIFO's open.
        const auto waitsOnTheFifo = [pid] {
            const QString tasks = QStringLiteral("/proc/%1/task/").arg(pid);
            for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile wchan(tasks + task + QStringLiteral("/wchan"));
                if (wchan.open(QIODevice::ReadOnly) && wchan.readAll() == "wait_for_partner")
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(waitsOnTheFifo(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(officeChildren(pid).size(), 1, 60000);
    } else {
        QCOMPARE(waitForSpares(pid).size(), 2);
    }
    const QList<pid_t> offices = officeChildren(pid);
    noteSocketsOf(offices);
    if (fault == QLatin1String("offices stopped"))
        for (const pid_t office : offices)
            QCOMPARE(::kill(office, SIGSTOP), 0);

    QElapsedTimer ending;
    ending.start();
    if (way == QLatin1String("close")) {
        int exitCode = -1;
        outputOf(QStringLiteral(CORVENNA_BUILD_DIR "/tests/x11_close_window"), {main}, mDisplay,
                 &exitCode);
        QCOMPARE(exitCode, 0);
    } else {
        QCOMPARE(::kill(pid, SIGTERM), 0);
    }
    // A bound for a hang, not a measure: the end takes well under a second.
    QVERIFY2(program.waitForFinished(10000), "the program did not end");
    qInfo("ended %lld ms after it was asked to", qint64(ending.elapsed()));
    killProgram.dismiss();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    for (const pid_t office : offices)
        QTRY_VERIFY_WITH_TIMEOUT(!running(office), 10000);
    // The profiles that the full cache could not take are kept in the private folder instead,
    // as a cache is.
    QStringList left;
    for (const QString &entry : leftBehind(pid))
        if (!entry.startsWith(QLatin1String("XDG_RUNTIME_DIR/corvenna/office/")) ||
            fault != QLatin1String("a full disk"))
            left << entry;
    QVERIFY2(left.isEmpty(),
             qPrintable(QStringLiteral("left: ") + left.join(QStringLiteral(", "))));
    verifyNothingLeftInTmp();
}

void TestFaultDrills::qtIsGivenNoArgument_data()
{
    QTest::addColumn<QString>("executable");
    QTest::newRow("the first stage") << "corvenna";
    QTest::newRow("the launcher") << "corvenna.launcher";
    QTest::newRow("the program itself") << "corvenna.bin";
}

// The program takes no arguments, and Qt is given none of those it is started with: neither
// -reverse (which would mirror the window) nor -platform, which, given to Qt, would make it give
// up at once for want of that display plugin.
void TestFaultDrills::qtIsGivenNoArgument()
{
    QFETCH(QString, executable);
    prepareProgramFolders();
    QProcess program;
    startProgram(program, true, false, 0, QProcessEnvironment(), {}, executable,
                 {QStringLiteral("-platform"), QStringLiteral("no-such-plugin"),
                  QStringLiteral("-reverse")});
    if (QTest::currentTestFailed())
        return;
    const pid_t pid = pid_t(program.processId());
    auto killProgram = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    QVERIFY2(!waitForMainWindow(pid).isEmpty(), "the main window did not come up");
    QCOMPARE(::kill(pid, SIGTERM), 0);
    QVERIFY(program.waitForFinished(30000));
    killProgram.dismiss();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestFaultDrills::readersPipeGoesNoFurtherThanTheLauncher_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<bool>("handedOn"); // the variable names the pipe for that executable
    // As the first stage hands the end of its reader's pipe on.
    QTest::newRow("the launcher, handed a reader's pipe") << "corvenna.launcher" << true;
    // A variable set by whatever started the program names nothing of the program's: the first
    // stage removes it, and the pipe it names is the caller's, as any it leaves open.
    QTest::newRow("the first stage, given a variable") << "corvenna" << false;
}

// The end of the reader's pipe goes from the first stage to the launcher, which closes it once
// the libraries are found, and no further: neither the program nor its offices hold it, or find
// the variable that named it in their environment.
void TestFaultDrills::readersPipeGoesNoFurtherThanTheLauncher()
{
    QFETCH(QString, executable);
    QFETCH(bool, handedOn);
    prepareProgramFolders();
    // The reader's end stays open here, as it does while the reader looks for the libraries:
    // the launcher waits its while, and then goes on all the same.
    int pipe[2];
    QCOMPARE(::pipe(pipe), 0);
    const auto closePipe = qScopeGuard([&] {
        ::close(pipe[0]);
        ::close(pipe[1]);
    });
    QCOMPARE(::fcntl(pipe[1], F_SETFD, FD_CLOEXEC), 0);
    struct stat status;
    QCOMPARE(::fstat(pipe[0], &status), 0);
    const QString pipeName = QStringLiteral("pipe:[%1]").arg(status.st_ino);
    const QByteArray setting = "CORVENNA_READ_AHEAD=" + QByteArray::number(pipe[0]);
    QProcessEnvironment variables;
    variables.insert(QStringLiteral("CORVENNA_READ_AHEAD"), QString::number(pipe[0]));
    QProcess program;
    startProgram(program, true, false, 0, variables, {}, executable);
    if (QTest::currentTestFailed())
        return;
    const pid_t pid = pid_t(program.processId());
    auto killProgram = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });
    QVERIFY2(!waitForMainWindow(pid).isEmpty(), "the main window did not come up");
    const QList<pid_t> offices = waitForSpares(pid);
    QVERIFY(!offices.isEmpty());
    const auto holds = [&](pid_t process) {
        const QString folder = QStringLiteral("/proc/%1/fd").arg(process);
        for (const QString &fd : QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[256] = {};
            const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + fd);
            if (::readlink(path.constData(), target, sizeof target - 1) > 0 &&
                pipeName == QLatin1String(target))
                return true;
        }
        return false;
    };
    QCOMPARE(holds(pid), !handedOn);
    for (const pid_t office : offices)
        QVERIFY2(!holds(office), "an office holds the pipe");
    QCOMPARE(processesWith(setting), QList<pid_t>{});
}

// The child of programKilledDuringARun: stops in the middle of the first office session.
static int holdInASession(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ScriptedPrompter prompter;
    ProgramContext context = testContext(&prompter);
    DrillHost host;
    keepSparesReady(context.office);
    host.onFieldRead = [](int) {
        std::printf("holding\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    };
    FillInRun run(context, host);
    run.PushButton6_Click();
    return 3;
}

// A program that starts an office once and quits it, as the next start of the program does.
static int startOnce(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ScriptedPrompter prompter;
    ProgramContext context = testContext(&prompter);
    WordApplication::create(context.office)->quit();
    std::printf("started\n");
    return 0;
}

// The child of noOfficeStartsOnceTheEndHasBegun: the offices kept ready, then the end as the
// program begins it; the offices it has some time later.
static int endForGood(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ScriptedPrompter prompter;
    ProgramContext context = testContext(&prompter);
    keepSparesReady(context.office);
    const qsizetype before = officeChildrenFromProc().size();
    WordApplication::endForGood();
    // Time for the watch on the offices kept ready to see them gone and start others.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3000 && officeChildrenFromProc().isEmpty())
        QThread::msleep(20);
    std::printf("offices before %d, after %d\n", int(before), int(officeChildrenFromProc().size()));
    std::fflush(stdout);
    ::_exit(0);
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--end-for-good") == 0)
        return endForGood(1, argv);
    if (argc > 1 && qstrcmp(argv[1], "--start-once") == 0)
        return startOnce(1, argv);
    if (argc > 1 && qstrcmp(argv[1], "--hold-in-a-session") == 0)
        return holdInASession(1, argv);
    QGuiApplication app(argc, argv);
    TestFaultDrills test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestFaultDrills.moc"
