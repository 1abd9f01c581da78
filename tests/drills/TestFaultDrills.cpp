#include "core/ErrorReport.h"
#include "core/ProgramContext.h"
#include "labels/FillInHost.h"
#include "labels/FillInRun.h"
#include "labels/LabelTemplate.h"
#include "platform/Failure.h"
#include "platform/office/WordApplication.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/TestContext.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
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

void signalOffice(int signal)
{
    const QList<pid_t> offices = officeChildren();
    noteSocketsOf(offices);
    for (pid_t pid : offices)
        ::kill(pid, signal);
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
        const QList<pid_t> offices = officeChildrenFromProc();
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
    void loadPreviewPicture(const QString &path, const QStringList &) override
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
    void diskFull_data();
    void diskFull();
    void programKilledDuringARun();

private:
    QList<int> reportedSteps(const QString &procedure) const;
    QStringList leftInTemp() const;
    // No socket of a killed office is left, and nothing of this program's offices has come
    // into /tmp since the drill began.
    void verifyNothingLeftInTmp();

    QStringList mTmpBefore;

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

void TestFaultDrills::verifyNothingLeftInTmp()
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
    QVERIFY2(!sockets.isEmpty(), "no office was seen when it was killed");
    for (const QString &socket : sockets)
        QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(socket) && !QFileInfo(socket).isSymLink(),
                                  qPrintable(socket + QStringLiteral(" is left")), 5000);
    QStringList names;
    for (const QString &socket : sockets)
        names << QFileInfo(socket).fileName();
    const QStringList after =
        QDir(QStringLiteral("/tmp"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QString ours = QStringLiteral("corvenna_%1_").arg(::getpid());
    for (const QString &entry : after)
        if (!mTmpBefore.contains(entry))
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
    QCOMPARE(steps.first(), 246);
    QVERIFY(!run.busy());
    // Neither a document, whole or in part, nor anything of the office's is left.
    QCOMPARE(leftInTemp(), QStringList());
    verifyNothingLeftInTmp();
}

void TestFaultDrills::hungOfficeIsStoppedByTheWatchdog()
{
    // A short bound for this drill only: the others keep the normal one, so that a slow start
    // on a loaded machine is never taken for a hung office.
    mContext.office.callTimeoutMs = 3000;
    mHost.onFieldRead = [](int number) {
        if (number == 2)
            signalOffice(SIGSTOP);
    };
    keepSparesReady(mContext.office);
    FillInRun run(mContext, mHost);
    run.PushButton6_Click();
    const QList<int> steps = reportedSteps(QStringLiteral("PushButton6_Click"));
    QVERIFY(!steps.isEmpty());
    QCOMPARE(steps.first(), 172);
    QVERIFY2(mPrompter.boxes.first().text.contains(QStringLiteral("3 seconds")),
             qPrintable(mPrompter.boxes.first().text));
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
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs root");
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
    // The run's office, and the two kept ready beside it.
    QList<pid_t> offices;
    QTRY_VERIFY_WITH_TIMEOUT((offices = officeChildren(pid)).size() == 3, 10000);
    // All listening, with their sockets made.
    for (pid_t office : offices)
        QTRY_VERIFY_WITH_TIMEOUT(socketsOf(office).size() >= 2, 20000);
    noteSocketsOf(offices);
    ::kill(pid, SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    // The offices go with it.
    for (pid_t office : offices)
        QTRY_VERIFY_WITH_TIMEOUT(::kill(office, 0) != 0, 10000);

    // The next program to start an office removes what they left.
    QProcess next;
    next.setProcessEnvironment(environment);
    next.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start-once")});
    QVERIFY(next.waitForFinished(60000));
    QCOMPARE(next.readAllStandardOutput().trimmed(), QByteArray("started"));
    verifyNothingLeftInTmp();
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

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--start-once") == 0)
        return startOnce(1, argv);
    if (argc > 1 && qstrcmp(argv[1], "--hold-in-a-session") == 0)
        return holdInASession(1, argv);
    QGuiApplication app(argc, argv);
    TestFaultDrills test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestFaultDrills.moc"
