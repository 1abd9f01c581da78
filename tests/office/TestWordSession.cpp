#include "platform/BuildSettings.h"
#include "platform/Failure.h"
#include "platform/PrivateFolder.h"
#include "platform/office/ListeningSockets.h"
#include "platform/office/OfficeHandOver.h"
#include "platform/office/OfficePipe.h"
#include "platform/office/OfficeProfile.h"
#include "platform/office/RunningOffice.h"
#include "platform/office/WordApplication.h"
#include "tests/office/OfficeProcesses.h"
#include "tests/office/OfficeTestSetup.h"
#include "tests/support/OtherUser.h"
#include "tests/support/RtfFixture.h"
#include "tests/support/SocketProbe.h"
#include "tests/support/StoppedProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <set>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

// The office process behind a WordApplication: that it is ours and private, that it never
// outlives its session or its program, and that a missing, broken, hung or killed office ends
// in a Failure within the bound.
class TestWordSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void createAndQuitLeaveNothing();
    void writeToAGoneOfficeIsAnError();
    void officeEndsWithoutQuit_data();
    void officeEndsWithoutQuit();
    void officeMissing_data();
    void officeMissing();
    void bridgeUnusable_data();
    void bridgeUnusable();
    void startProblems_data();
    void startProblems();
    void killedOffice_data();
    void killedOffice();
    void stoppedOffice_data();
    void stoppedOffice();
    void leftOverOfficeIsAvoided();
    void pipesOfEndedProgramsAreRemoved();
    void twoSessionsAtOnce();
    void endAllSessionsEndsEveryOffice();
    void processesHoldTheirOwnProfiles();
    void officeDiesWithItsProgram();
    void newProfileIsSetUp();
    void singleInstanceSocketOnEveryCachePath_data();
    void singleInstanceSocketOnEveryCachePath();
    void anotherUsersSocketOnTheProfileIsAvoided();
    void neighbourWhoTakesEveryNameStallsNothing();
    void killedOfficesScratchGoesWhenItsProfileIsTaken_data();
    void killedOfficesScratchGoesWhenItsProfileIsTaken();
    void deadSocketsOfFreeSlotsAreRemoved_data();
    void deadSocketsOfFreeSlotsAreRemoved();
    void cacheThatIsNotTheUsersAloneIsPassedOver_data();
    void cacheThatIsNotTheUsersAloneIsPassedOver();
    void timeInOfficeCountsOfficeWork();
    void installationFromEnvironment_data();
    void installationFromEnvironment();
    void launchedOfficeIsTakenOver();
    void handOverText_data();
    void handOverText();
    void handOverNotAllOursIsLeftAlone_data();
    void handOverNotAllOursIsLeftAlone();

private:
    QString writeSheet(const QString &name = QStringLiteral("sheet.rtf"));
    QString fakeProgramDir(const QString &script);

    std::unique_ptr<QTemporaryDir> mFolder;
};

namespace {

const QString realProgramDir = OfficeInstallation::fromEnvironment(QString()).programDir;

// The operations a session can be asked for, by name, on a session with a document open.
void perform(const QString &operation, WordApplication &word, WordDocument &document,
             const QString &folder)
{
    if (operation == "open") {
        word.open(folder + "/sheet.rtf", true);
    } else if (operation == "replace all") {
        WordFind find = document.find();
        find.setText("[name]");
        find.setReplacementText("X");
        find.execute(wdReplaceAll);
    } else if (operation == "save as") {
        document.saveAs(folder + "/saved.doc");
    } else if (operation == "picture") {
        document.range().copyAsPicture();
    } else if (operation == "text") {
        document.range().text();
    } else if (operation == "close") {
        document.close();
    } else if (operation == "close active") {
        word.closeActiveDocument(wdDoNotSaveChanges);
    } else if (operation == "quit") {
        word.quit();
    } else {
        QFAIL(qPrintable("unknown operation " + operation));
    }
}

QString failureOf(const std::function<void()> &step)
{
    try {
        step();
    } catch (const Failure &failure) {
        return failure.description();
    }
    return {};
}

QString socketPath(const QString &pipeName)
{
    return QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(getuid()).arg(pipeName);
}

QString pipeNameOf(pid_t office)
{
    const QString accept = OfficeProcesses::argumentAfter(office, "--accept=pipe,name=");
    return accept.section(QLatin1Char(';'), 0, 0);
}

// Helper modes of this program, run by the tests as other processes.

// Holds a session until its standard input closes, after telling its office and profile.
int holdOffice(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    OfficeTestSetup::useTestProfiles();
    try {
        const auto word = WordApplication::create(OfficeTestSetup::installation());
        const pid_t office = OfficeProcesses::onlyChildOffice();
        std::printf("office %d %s\n", int(office),
                    qPrintable(OfficeProcesses::argumentAfter(office, "-env:UserInstallation=")));
        std::fflush(stdout);
        char buffer[64];
        while (fgets(buffer, sizeof buffer, stdin)) {
        }
        word->quit();
    } catch (const std::exception &error) {
        std::printf("failed %s\n", error.what());
        return 1;
    }
    return 0;
}

// Plays an office whose pipe is answered by another process than the one started.
int impersonateOffice(int argc, char **argv)
{
    QString name;
    for (int index = 2; index < argc; ++index)
        if (std::strncmp(argv[index], "--accept=pipe,name=", 19) == 0)
            name = QString::fromLocal8Bit(argv[index] + 19).section(QLatin1Char(';'), 0, 0);
    if (fork() == 0) {
        const QByteArray path = socketPath(name).toLocal8Bit();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        unlink(path.constData());
        bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(listener, 5);
        pause();
        return 0;
    }
    pause();
    return 0;
}

// Plays another user of the machine who takes every name of an office socket that can be seen:
// each office's pipe and single-instance pipe, from its arguments, and the single-instance pipes
// of the profile slots in the folder given, all in the machine's /tmp, for the user given, as
// soon as they can be worked out. Only the offices of the program given are watched (other
// programs' offices on this machine are not this test's). Tells each socket it makes ("took
// PATH"); runs until killed.
int takeEveryName(int, char **argv)
{
    const QString profileSlots = QString::fromLocal8Bit(argv[2]);
    const QString uid = QString::fromLocal8Bit(argv[3]);
    const QByteArray program = argv[4];
    std::set<std::string> tried;
    const auto take = [&](const std::string &name) {
        if (!tried.insert(name).second)
            return;
        const QByteArray path = QFile::encodeName("/tmp/OSL_PIPE_" + uid + "_") + name.c_str();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(socket, 5) != 0) {
            ::close(socket);
            return; // held already; the ones taken are kept open, never accepted
        }
        std::printf("took %s\n", path.constData());
        std::fflush(stdout);
    };
    const auto takeProfile = [&](const QString &profile) {
        for (const std::string &name : OfficeProfile::singleInstancePipesOf(profile))
            take(name);
    };
    for (;;) {
        for (const QString &slot :
             QDir(profileSlots).entryList({QStringLiteral("profile-*")}, QDir::Dirs))
            takeProfile(profileSlots + QLatin1Char('/') + slot);
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
            if (entry.toInt() <= 0 || !stat.open(QIODevice::ReadOnly))
                continue;
            // The parent's number follows the command name and the state.
            const QByteArray status = stat.readAll();
            if (status.mid(status.lastIndexOf(')') + 4).split(' ').value(0) != program)
                continue;
            QFile command(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
            if (!command.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &argument : command.readAll().split('\0')) {
                if (argument.startsWith("--accept=pipe,name="))
                    take(argument.mid(19).split(';').first().toStdString());
                if (argument.startsWith("-env:UserInstallation=")) {
                    const QString profile = QUrl::fromEncoded(argument.mid(22)).toLocalFile();
                    takeProfile(profile);
                    if (profile.startsWith(QLatin1String("/tmp/shared/")))
                        takeProfile(profile.mid(11));
                }
            }
        }
        ::usleep(1000);
    }
}

} // namespace

// Starts this test program again as a helper that holds one office, and returns what it says
// of it: "office", the office's process id and its profile (empty when it said nothing).
static QStringList startHoldingHelper(QProcess &helper)
{
    helper.start(QCoreApplication::applicationFilePath(), {"--hold-office"});
    if (!helper.waitForStarted() || !helper.waitForReadyRead(60000))
        return {};
    return QString::fromLocal8Bit(helper.readLine()).trimmed().split(' ');
}

void TestWordSession::initTestCase()
{
    OfficeTestSetup::useTestProfiles();
    QVERIFY(OfficeProcesses::childrenOf(getpid()).isEmpty());
    // The profile's first start is done here, so that short bounds below measure calls only.
    WordApplication::create(OfficeTestSetup::installation())->quit();
    WordApplication::waitUntilSettled();
}

void TestWordSession::cleanup()
{
    // Quits finish in the background, and an office still quitting writes into its profile:
    // they end before the test's folders go.
    WordApplication::dropSpares();
    WordApplication::waitUntilSettled();
    mFolder.reset();
    // Whatever a test did, it must leave no office of ours running, nor a pipe of ours.
    QCOMPARE(OfficeProcesses::childrenOf(getpid()), QList<pid_t>());
    QCOMPARE(QDir("/tmp").entryList(
                 {QStringLiteral("OSL_PIPE_%1_corvenna_%2_*").arg(getuid()).arg(getpid())},
                 QDir::System),
             QStringList());
}

QString TestWordSession::writeSheet(const QString &name)
{
    if (!mFolder)
        mFolder = std::make_unique<QTemporaryDir>();
    const QString path = mFolder->filePath(name);
    const RtfFixture::Table table{{"[Name]", "[NAME]"}, {"[name] and more", "other"}};
    if (!RtfFixture::write(path, RtfFixture::pages({table})))
        return {};
    return path;
}

QString TestWordSession::fakeProgramDir(const QString &script)
{
    if (!mFolder)
        mFolder = std::make_unique<QTemporaryDir>();
    const QString dir = mFolder->filePath(QStringLiteral("program"));
    QDir().mkpath(dir);
    // Everything of the real office's folder but its program, which becomes script.
    for (const QFileInfo &entry :
         QDir(realProgramDir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (entry.fileName() != "soffice.bin")
            QFile::link(entry.absoluteFilePath(), dir + "/" + entry.fileName());
    QFile program(dir + "/soffice.bin");
    if (!program.open(QIODevice::WriteOnly) ||
        program.write(("#!/bin/sh\n" + script + "\n").toLocal8Bit()) < 0)
        return {};
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return dir;
}

void TestWordSession::createAndQuitLeaveNothing()
{
    const auto word = WordApplication::create(OfficeTestSetup::installation());
    const pid_t office = OfficeProcesses::onlyChildOffice();
    QVERIFY(office > 0);
    const QStringList arguments = OfficeProcesses::arguments(office);
    for (const char *expected :
         {"--headless", "--invisible", "--norestore", "--nologo", "--nodefault", "--nolockcheck"})
        QVERIFY2(arguments.contains(QLatin1String(expected)), expected);
    const QString pipeName = pipeNameOf(office);
    QVERIFY(pipeName.startsWith(QStringLiteral("corvenna_%1_").arg(getpid())));
    const QString socket = OfficeProcesses::socketPath(office, pipeName);
    QVERIFY2(QFileInfo::exists(socket), qPrintable(socket));
    QVERIFY(OfficeProcesses::argumentAfter(office, "-env:UserInstallation=")
                .startsWith("file://" + OfficeTestSetup::profilesHome() + "/corvenna/office/"));

    word->quit();
    WordApplication::waitUntilSettled();       // the office goes in the background
    QVERIFY(!OfficeProcesses::exists(office)); // ended and reaped
    QCOMPARE(OfficeProcesses::withArgument(pipeName), QList<pid_t>());
    QVERIFY(!QFileInfo::exists(socket));
    word->quit(); // a second quit has nothing left to do
}

void TestWordSession::writeToAGoneOfficeIsAnError()
{
    // The office's runtime writes as this does; a peer gone mid-conversation must be EPIPE for
    // the bridge to report, not a signal that ends the program (the test's too).
    const auto word = WordApplication::create(OfficeTestSetup::installation());
    int ends[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ::close(ends[1]);
    const ssize_t written = ::send(ends[0], "x", 1, 0);
    const int error = errno;
    ::close(ends[0]);
    QCOMPARE(written, ssize_t(-1));
    QCOMPARE(error, EPIPE);
    word->quit();
}

void TestWordSession::officeEndsWithoutQuit_data()
{
    QTest::addColumn<bool>("openDocument");
    QTest::addColumn<bool>("keepDocument");
    QTest::newRow("no document") << false << false;
    QTest::newRow("a document open") << true << false;
    QTest::newRow("the document outlives the application") << true << true;
}

void TestWordSession::officeEndsWithoutQuit()
{
    QFETCH(bool, openDocument);
    QFETCH(bool, keepDocument);
    const QString sheet = writeSheet();
    std::optional<WordDocument> kept;
    pid_t office = 0;
    {
        const auto word = WordApplication::create(OfficeTestSetup::installation());
        office = OfficeProcesses::onlyChildOffice();
        QVERIFY(office > 0);
        if (openDocument) {
            WordDocument document = word->open(sheet, true);
            if (keepDocument)
                kept = document;
        }
    }
    WordApplication::waitUntilSettled();
    QVERIFY(!OfficeProcesses::exists(office));
    if (kept) {
        const QString failure = failureOf([&] { kept->saveAs(mFolder->filePath("late.doc")); });
        QVERIFY2(failure.contains("closed"), qPrintable(failure));
        QVERIFY(!QFileInfo::exists(mFolder->filePath("late.doc")));
    }
}

void TestWordSession::officeMissing_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("empty folder") << "empty";
    QTest::newRow("no such folder") << "missing";
    QTest::newRow("program not executable") << "not executable";
}

void TestWordSession::officeMissing()
{
    QFETCH(QString, setup);
    mFolder = std::make_unique<QTemporaryDir>();
    OfficeInstallation installation = OfficeTestSetup::installation();
    installation.programDir = mFolder->filePath("program");
    if (setup != "missing")
        QDir().mkpath(installation.programDir);
    if (setup == "not executable") {
        QFile program(installation.programDir + "/soffice.bin");
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
    }
    const QString failure = failureOf([&] { WordApplication::create(installation); });
    QVERIFY2(failure.contains(installation.programDir + "/soffice.bin"), qPrintable(failure));
}

void TestWordSession::bridgeUnusable_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << "missing"
                             << "missing";
    QTest::newRow("not a library") << "text"
                                   << "could not be loaded";
    QTest::newRow("another library") << "other"
                                     << "not the bridge";
}

void TestWordSession::bridgeUnusable()
{
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    mFolder = std::make_unique<QTemporaryDir>();
    OfficeInstallation installation = OfficeTestSetup::installation();
    installation.bridgeLibrary = mFolder->filePath("libcorvenna_office.so");
    if (setup == "text") {
        QFile library(installation.bridgeLibrary);
        QVERIFY(library.open(QIODevice::WriteOnly));
        library.write("this is no shared object\n");
    } else if (setup == "other") {
        // A real library that is not ours: the office's own runtime.
        installation.bridgeLibrary = realProgramDir + "/libuno_sal.so.3";
    }
    const QString failure = failureOf([&] { WordApplication::create(installation); });
    QVERIFY2(failure.contains(expected), qPrintable(failure));
}

void TestWordSession::startProblems_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<QString>("expected"); // empty: the session starts
    const QString marker = "marker=\"$(dirname \"$0\")/started\"\n";
    const QString real = "exec " + realProgramDir + "/soffice.bin \"$@\"";
    QTest::newRow("asks once to be started again")
        << marker + "if [ ! -e \"$marker\" ]; then : > \"$marker\"; exit 81; fi\n" + real << 30000
        << "";
    QTest::newRow("asks again after a crash")
        << marker + "if [ ! -e \"$marker\" ]; then : > \"$marker\"; exit 79; fi\n" + real << 30000
        << "";
    QTest::newRow("keeps asking") << "exit 81" << 30000 << "keeps asking";
    QTest::newRow("fails at once") << "exit 3" << 30000 << "stopped while starting (exit code 3)";
    QTest::newRow("someone else answers")
        << "exec " + QCoreApplication::applicationFilePath() + " --impostor \"$@\"" << 30000
        << "Another program answers";
    QTest::newRow("never answers")
        << "exec sleep 600" << 1500 << "did not answer within 1.5 seconds and was stopped";
}

void TestWordSession::startProblems()
{
    QFETCH(QString, script);
    QFETCH(int, boundMs);
    QFETCH(QString, expected);
    OfficeInstallation installation = OfficeTestSetup::installation(boundMs);
    installation.programDir = fakeProgramDir(script);
    QVERIFY(!installation.programDir.isEmpty());
    std::unique_ptr<WordApplication> word;
    const QString failure = failureOf([&] { word = WordApplication::create(installation); });
    QCOMPARE(failure.isEmpty(), expected.isEmpty());
    QVERIFY2(failure.contains(expected), qPrintable(failure));
    if (word) {
        word->open(writeSheet(), true); // a working office
        word->quit();
    }
    WordApplication::waitUntilSettled();
    // The fake office and whatever it started were in the session's process group.
    QCOMPARE(OfficeProcesses::withArgument(installation.programDir), QList<pid_t>());
    QCOMPARE(OfficeProcesses::withArgument("--impostor"), QList<pid_t>());
}

void TestWordSession::killedOffice_data()
{
    QTest::addColumn<QString>("operation");
    for (const char *operation :
         {"open", "replace all", "save as", "picture", "text", "close", "close active"})
        QTest::newRow(operation) << operation;
}

void TestWordSession::killedOffice()
{
    QFETCH(QString, operation);
    const QString sheet = writeSheet();
    const auto word = WordApplication::create(OfficeTestSetup::installation());
    WordDocument document = word->open(sheet, true);
    const pid_t office = OfficeProcesses::onlyChildOffice();
    QVERIFY(office > 0);
    // Its pipe's and its own single-instance socket, as we reach them.
    std::vector<std::string> sockets = ListeningSockets::of(office);
    for (std::string &socket : sockets)
        socket = OfficeProcesses::ourSocketPath(office, socket).toStdString();
    const auto holds = [&](const char *part) {
        return std::any_of(sockets.begin(), sockets.end(), [&](const std::string &socket) {
            return socket.find(part) != std::string::npos;
        });
    };
    QVERIFY(holds("_corvenna_"));
    QVERIFY(holds("_SingleOfficeIPC_"));
    QCOMPARE(::kill(office, SIGKILL), 0);

    const auto step = [&] { perform(operation, *word, document, mFolder->path()); };
    const QString failure = failureOf(step);
    QVERIFY2(failure.contains("stopped unexpectedly"), qPrintable(failure));
    QVERIFY2(failure.contains("signal 9"), qPrintable(failure));
    QVERIFY(!OfficeProcesses::exists(office));
    QCOMPARE(failureOf(step), failure); // and so every later call, without waiting
    word->quit();
    WordApplication::waitUntilSettled(); // the quit ends in the background
    // A killed office leaves its sockets; the session removes them.
    for (const std::string &socket : sockets)
        QVERIFY2(!QFileInfo::exists(QString::fromStdString(socket)), socket.c_str());
}

void TestWordSession::stoppedOffice_data()
{
    QTest::addColumn<QString>("operation");
    for (const char *operation : {"open", "replace all", "save as", "picture", "quit"})
        QTest::newRow(operation) << operation;
}

void TestWordSession::stoppedOffice()
{
    QFETCH(QString, operation);
    const QString sheet = writeSheet();
    const auto word = WordApplication::create(OfficeTestSetup::installation(2000));
    WordDocument document = word->open(sheet, true);
    const pid_t office = OfficeProcesses::onlyChildOffice();
    QVERIFY(office > 0);
    QVERIFY(StoppedProcess::stop(office));

    const QString failure =
        failureOf([&] { perform(operation, *word, document, mFolder->path()); });
    if (operation == "quit")
        QVERIFY2(failure.isEmpty(), qPrintable(failure)); // quit ends the office regardless
    else
        QCOMPARE(failure, "The word processor did not answer within 2 seconds and was stopped.");
    WordApplication::waitUntilSettled();
    QVERIFY(!OfficeProcesses::exists(office));
    word->quit();
}

void TestWordSession::leftOverOfficeIsAvoided()
{
    // The profile that this process lends next: the one it was given back last.
    const auto first = WordApplication::create(OfficeTestSetup::installation());
    const QString profile = OfficeProcesses::argumentAfter(OfficeProcesses::onlyChildOffice(),
                                                           "-env:UserInstallation=");
    first->quit();
    WordApplication::waitUntilSettled(); // its profile is given back once it has gone

    // An office left running there, as if the program that started it had died without it.
    QProcess leftOver;
    // Its scratch files in the test's folder, and its sockets removed once it is ended.
    if (!mFolder)
        mFolder = std::make_unique<QTemporaryDir>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", mFolder->path());
    leftOver.setProcessEnvironment(environment);
    std::vector<std::string> leftOverSockets;
    leftOver.start(realProgramDir + "/soffice.bin",
                   {"--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
                    "--nolockcheck", "-env:UserInstallation=" + profile});
    QVERIFY(leftOver.waitForStarted());
    const auto endLeftOver = qScopeGuard([&] {
        leftOver.kill();
        leftOver.waitForFinished();
        for (const std::string &socket : leftOverSockets)
            ::unlink(socket.c_str());
    });
    QElapsedTimer waited;
    waited.start();
    while ((leftOverSockets = ListeningSockets::of(pid_t(leftOver.processId()))).empty()) {
        QVERIFY(waited.elapsed() < 60000 && leftOver.state() == QProcess::Running);
        QTest::qWait(10);
    }

    // It would answer for an office started on that profile; the session takes another.
    const auto word = WordApplication::create(OfficeTestSetup::installation());
    QList<pid_t> offices = OfficeProcesses::childrenOf(getpid());
    offices.removeAll(pid_t(leftOver.processId()));
    QCOMPARE(offices.size(), 1);
    QVERIFY(OfficeProcesses::argumentAfter(offices[0], "-env:UserInstallation=") != profile);
    WordDocument document = word->open(writeSheet(), true);
    QVERIFY(document.range().text().contains("[Name]"));
    word->quit();
    QCOMPARE(leftOver.state(), QProcess::Running); // not ours to end
}

void TestWordSession::pipesOfEndedProgramsAreRemoved()
{
    // A socket named for a program that has ended, one for a program still running, and one
    // for a program still running that a program in a pid namespace of its own cannot see, which
    // its office listens on.
    QProcess ended;
    ended.start("/bin/sleep", {"0.1"});
    QVERIFY(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished());
    const QString gone = socketPath(QStringLiteral("corvenna_%1_1_0badf00d").arg(endedPid));
    const QString running = socketPath(QStringLiteral("corvenna_%1_999_0badf00d").arg(getpid()));
    const QString listened = socketPath(QStringLiteral("corvenna_%1_998_0badf00d").arg(getpid()));
    int listening = -1;
    const auto closeListening = qScopeGuard([&] {
        if (listening >= 0)
            ::close(listening);
    });
    for (const QString &path : {gone, running, listened}) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
        QCOMPARE(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        if (path == listened) {
            QCOMPARE(listen(fd, 4), 0);
            listening = fd;
        } else {
            ::close(fd); // the file stays, as an office's does when it is killed
        }
    }
    const auto removeRunning = qScopeGuard([&] {
        QFile::remove(running);
        QFile::remove(listened);
    });

    // The next program to start a session sweeps the ended one's away; with a pid namespace of
    // its own, it sees no program running at all.
    const QStringList hold = {QCoreApplication::applicationFilePath(), "--hold-office"};
    for (const QStringList &command :
         {hold, QStringList{"unshare", "--pid", "--fork", "--mount-proc"} + hold}) {
        QProcess helper;
        helper.start(command.first(), command.mid(1));
        QVERIFY(helper.waitForStarted());
        const bool spoke = helper.waitForReadyRead(60000);
        const bool ownPidNamespace = command.first() == QLatin1String("unshare");
        if (!spoke && ownPidNamespace && helper.state() == QProcess::NotRunning)
            QSKIP("this machine does not allow pid namespaces of their own here");
        QVERIFY(spoke);
        const QByteArray said = helper.readLine();
        helper.closeWriteChannel();
        QVERIFY(helper.waitForFinished(60000));
        if (ownPidNamespace) {
            if (!said.startsWith("office "))
                QSKIP("this machine does not allow pid namespaces of their own here");
            QVERIFY(QFileInfo::exists(listened)); // listened on: not stale, whoever's pid it is
        } else {
            QVERIFY(said.startsWith("office "));
            QVERIFY(!QFileInfo::exists(gone));
            QVERIFY(QFileInfo::exists(running));
            QVERIFY(QFileInfo::exists(listened));
        }
    }
}

void TestWordSession::twoSessionsAtOnce()
{
    const QString sheet = writeSheet();
    const auto first = WordApplication::create(OfficeTestSetup::installation());
    const auto second = WordApplication::create(OfficeTestSetup::installation());
    const QList<pid_t> offices = OfficeProcesses::childrenOf(getpid());
    QCOMPARE(offices.size(), 2);
    QVERIFY(pipeNameOf(offices[0]) != pipeNameOf(offices[1]));
    QVERIFY(OfficeProcesses::argumentAfter(offices[0], "-env:UserInstallation=") !=
            OfficeProcesses::argumentAfter(offices[1], "-env:UserInstallation="));

    const auto fill = [&](WordApplication &word, const QString &value) {
        WordDocument document = word.open(sheet, true);
        WordFind find = document.find();
        find.setText("[name]");
        find.setReplacementText(value);
        find.execute(wdReplaceAll);
        return document;
    };
    WordDocument one = fill(*first, "One");
    WordDocument two = fill(*second, "Two");
    QCOMPARE(one.range().text().count("One"), 3);
    QCOMPARE(two.range().text().count("Two"), 3);
    QVERIFY(!one.range().text().contains("Two"));

    first->quit();
    WordApplication::waitUntilSettled();
    QCOMPARE(OfficeProcesses::childrenOf(getpid()).size(), 1);
    two.saveAs(mFolder->filePath("two.doc")); // the other session goes on
    QVERIFY(second->open(mFolder->filePath("two.doc"), true).range().text().contains("Two"));
    second->quit();
}

void TestWordSession::endAllSessionsEndsEveryOffice()
{
    const QString sheet = writeSheet();
    const auto first = WordApplication::create(OfficeTestSetup::installation());
    const auto second = WordApplication::create(OfficeTestSetup::installation());
    WordDocument document = first->open(sheet, true);
    const QList<pid_t> offices = OfficeProcesses::childrenOf(getpid());
    QCOMPARE(offices.size(), 2);

    WordApplication::endAllSessions();
    for (const pid_t office : offices)
        QVERIFY(!OfficeProcesses::exists(office)); // at once: ended and reaped
    QVERIFY(!failureOf([&] { document.range().text(); }).isEmpty());
    QVERIFY(!failureOf([&] { second->open(sheet, true); }).isEmpty());
    first->quit();
}

void TestWordSession::processesHoldTheirOwnProfiles()
{
    const auto word = WordApplication::create(OfficeTestSetup::installation());
    const QString ours = OfficeProcesses::argumentAfter(OfficeProcesses::onlyChildOffice(),
                                                        "-env:UserInstallation=");
    QVERIFY(!ours.isEmpty());

    // Another process gets another slot, and a later one reuses it.
    QStringList profiles;
    for (int run = 0; run < 2; ++run) {
        QProcess helper;
        const QStringList told = startHoldingHelper(helper);
        QCOMPARE(told.value(0), "office");
        const pid_t office = told.value(1).toInt();
        QVERIFY(OfficeProcesses::running(office));
        profiles.append(told.value(2));
        helper.closeWriteChannel();
        QVERIFY(helper.waitForFinished(60000));
        QCOMPARE(helper.exitCode(), 0);
        QVERIFY(!OfficeProcesses::exists(office));
    }
    QVERIFY(profiles[0] != ours);
    QCOMPARE(profiles[1], profiles[0]);
    word->quit();
    WordApplication::waitUntilSettled();

    // Within this process, a slot given back is lent again.
    const auto again = WordApplication::create(OfficeTestSetup::installation());
    QCOMPARE(OfficeProcesses::argumentAfter(OfficeProcesses::onlyChildOffice(),
                                            "-env:UserInstallation="),
             ours);
    again->quit();
}

void TestWordSession::officeDiesWithItsProgram()
{
    QProcess helper;
    const QStringList told = startHoldingHelper(helper);
    QCOMPARE(told.value(0), "office");
    const pid_t office = told.value(1).toInt();
    QVERIFY(OfficeProcesses::running(office));

    std::vector<std::string> sockets = ListeningSockets::of(office);
    QCOMPARE(sockets.size(), std::size_t(2)); // its pipe and its single-instance pipe
    for (std::string &socket : sockets)
        socket = OfficeProcesses::ourSocketPath(office, socket).toStdString();

    QCOMPARE(::kill(pid_t(helper.processId()), SIGKILL), 0);
    QVERIFY(helper.waitForFinished(10000));
    QVERIFY(OfficeProcesses::waitUntilEnded(office, 10000));
    // The office's other threads may still be ending after it shows as ended; its sockets are
    // held until the last of them has.
    QTRY_VERIFY_WITH_TIMEOUT(std::none_of(sockets.begin(), sockets.end(),
                                          [](const std::string &socket) {
                                              return listenedOn(QString::fromStdString(socket));
                                          }),
                             10000);
    // What the next program's start does with the sockets such an office leaves (another test
    // program starting meanwhile may have done it already).
    OfficePipe::removeLeftOvers();
    OfficeProfile::removeLeftOvers();
    for (const std::string &socket : sockets)
        QVERIFY2(!QFileInfo::exists(QString::fromStdString(socket)), socket.c_str());
}

// The office names its single-instance pipe after its profile's URL as it makes it itself; the
// session works out the same name for every kind of cache path, so that a killed office leaves
// nothing, be it killed before or after it answers.
void TestWordSession::singleInstanceSocketOnEveryCachePath_data()
{
    QTest::addColumn<QString>("cache"); // relative to the test's folder; "link/..." a symlink
    QTest::newRow("plain") << "plain";
    QTest::newRow("non-ASCII") << "Größe ü 日本";
    QTest::newRow("a symlink") << "link/cache";
    QTest::newRow("[ ]") << "a[1]b";
    QTest::newRow(",;=") << "c,d;e=f";
    QTest::newRow("!$") << "g!h$i";
    QTest::newRow("the rest kept by the office") << "k&l'(m)*+n:o@p~";
}

void TestWordSession::singleInstanceSocketOnEveryCachePath()
{
    QFETCH(QString, cache);
    mFolder = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(mFolder->filePath("real")));
    QVERIFY(QFile::link(mFolder->filePath("real"), mFolder->filePath("link")));
    const QString home = mFolder->filePath(cache);
    QVERIFY(QDir().mkpath(home));
    const QByteArray kept = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", kept); });
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home));

    const auto word = WordApplication::create(OfficeTestSetup::installation());
    const pid_t office = OfficeProcesses::onlyChildOffice();
    QVERIFY(office > 0);
    if (OfficeProcesses::hasOwnTmp(office))
        QSKIP("the office's single-instance pipe is in its own /tmp (the run without namespaces "
              "checks this)");
    const QString profile =
        QUrl(OfficeProcesses::argumentAfter(office, "-env:UserInstallation=")).toLocalFile();
    QVERIFY2(profile.startsWith(home + "/corvenna/office/"), qPrintable(profile));
    const std::vector<std::string> sockets = ListeningSockets::of(office);
    const std::vector<std::string> names = OfficeProfile::singleInstancePipesOf(profile);
    const auto named = [&](const std::string &socket) {
        return std::any_of(names.begin(), names.end(), [&](const std::string &name) {
            return socket == socketPath(QString::fromStdString(name)).toStdString();
        });
    };
    QVERIFY2(std::any_of(sockets.begin(), sockets.end(), named),
             qPrintable(QStringLiteral("the office listens on %1, the session expects %2")
                            .arg(QString::fromStdString(sockets.empty() ? "" : sockets.back()),
                                 QString::fromStdString(names.front()))));

    QCOMPARE(::kill(office, SIGKILL), 0);
    QVERIFY(!failureOf([&] { word->open(writeSheet(), true); }).isEmpty());
    word->quit();
    WordApplication::waitUntilSettled();
    for (const std::string &socket : sockets)
        QVERIFY2(!QFileInfo::exists(QString::fromStdString(socket)), socket.c_str());
    // What the next start sweeps, once this process holds the profile no more, is the same.
    OfficeProfile::removeLeftOvers();
}

// Another user of the machine can work out the name of a profile's single-instance pipe and
// listen on it; an office started there would hand its start to that user's program and wait
// for ever. The session starts its office on a profile nobody else holds, without a word.
void TestWordSession::anotherUsersSocketOnTheProfileIsAvoided()
{
    AS_ROOT_CASE(); // to listen as another user
    // The profile the next session would take: the one this process just gave back.
    QString profile;
    {
        const auto word = WordApplication::create(OfficeTestSetup::installation());
        if (OfficeProcesses::hasOwnTmp(OfficeProcesses::onlyChildOffice()))
            QSKIP("no other user can reach the single-instance pipe in an office's own /tmp (the "
                  "run without namespaces checks this)");
        profile = QUrl(OfficeProcesses::argumentAfter(OfficeProcesses::onlyChildOffice(),
                                                      "-env:UserInstallation="))
                      .toLocalFile();
        word->quit();
        WordApplication::waitUntilSettled();
    }
    QVERIFY(!profile.isEmpty());
    const QByteArray path = QFile::encodeName(
        socketPath(QString::fromStdString(OfficeProfile::singleInstancePipesOf(profile).front())));
    QVERIFY(!QFileInfo::exists(QString::fromLocal8Bit(path)));

    // The other user ("nobody") listens there, and answers nothing.
    const pid_t listener = fork();
    if (listener == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(125);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(socket, 5) != 0)
            _exit(126);
        for (;;)
            pause();
    }
    QVERIFY(listener > 0);
    const auto stop = qScopeGuard([&] {
        ::kill(listener, SIGKILL);
        waitpid(listener, nullptr, 0);
        unlink(path.constData());
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QString::fromLocal8Bit(path)), 5000);
    struct stat status
    {
    };
    QCOMPARE(lstat(path.constData(), &status), 0);
    QCOMPARE(status.st_uid, uid_t(65534));

    // A short bound: an office that went to the other user's socket would not answer in it.
    const auto word = WordApplication::create(OfficeTestSetup::installation(5000));
    const pid_t office = OfficeProcesses::onlyChildOffice();
    QVERIFY(office > 0);
    const QString used =
        QUrl(OfficeProcesses::argumentAfter(office, "-env:UserInstallation=")).toLocalFile();
    QVERIFY(used != profile);
    WordDocument document = word->open(writeSheet(), true);
    QCOMPARE(document.range().text().count("[name]", Qt::CaseInsensitive), 3);
    document.close();
    word->quit();
    WordApplication::waitUntilSettled();
    QCOMPARE(lstat(path.constData(), &status), 0); // the other user's socket is left alone
}

// Another user ("nobody") who takes the name of every office socket as soon as it can be worked
// out (from the offices' arguments, which anyone may read, and from the profile slots) stalls
// neither a start nor the work of a press: with a /tmp of its own, an office's sockets are out of
// that user's reach; without (where no namespace is allowed), every name taken is seen at once
// and given up for another. Nothing of the offices is left in the machine's /tmp.
void TestWordSession::neighbourWhoTakesEveryNameStallsNothing()
{
    // Profile slots of this test's own, which no test program running beside it uses, set up
    // (two of them) before the other user comes.
    mFolder = std::make_unique<QTemporaryDir>();
    const QByteArray kept = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", kept); });
    qputenv("XDG_CACHE_HOME", QFile::encodeName(mFolder->path()));
    const QString profileSlots = mFolder->path() + QStringLiteral("/corvenna/office");
    {
        const auto first = WordApplication::create(OfficeTestSetup::installation());
        const auto second = WordApplication::create(OfficeTestSetup::installation());
        first->quit();
        second->quit();
        WordApplication::waitUntilSettled();
    }
    // The neighbour reads which slots there are (the program makes its folders for the user
    // alone); it could as well guess their names.
    QVERIFY(OtherUser::openForReading(mFolder->path()));
    QVERIFY(OtherUser::openForReading(mFolder->path() + QStringLiteral("/corvenna")));
    QVERIFY(OtherUser::openForReading(profileSlots));
    QTemporaryDir place;
    QProcess neighbour;
    QVERIFY(OtherUser::startThisProgram(neighbour, place,
                                        {QStringLiteral("--take-every-name"), profileSlots,
                                         QString::number(getuid()), QString::number(getpid())}));
    QStringList taken;
    const auto stop = qScopeGuard([&] {
        neighbour.kill();
        neighbour.waitForFinished();
        // The other user's sockets are theirs; the test takes them away again.
        for (const QByteArray &line : neighbour.readAllStandardOutput().split('\n'))
            if (line.startsWith("took "))
                taken << QFile::decodeName(line.mid(5));
        for (const QString &path : taken)
            QFile::remove(path);
    });
    // The slots' names are taken before any start.
    QVERIFY2(neighbour.waitForReadyRead(30000), neighbour.readAllStandardError().constData());
    const QByteArray first = neighbour.readLine();
    QVERIFY2(first.startsWith("took /tmp/OSL_PIPE_"), first.constData());
    taken << QFile::decodeName(first.mid(5).trimmed());

    const auto ours = [] {
        QStringList found;
        for (const QFileInfo &entry :
             QDir(QStringLiteral("/tmp"))
                 .entryInfoList({QStringLiteral("OSL_PIPE_*")}, QDir::System))
            if (entry.ownerId() == getuid() &&
                entry.fileName().contains(QStringLiteral("_corvenna_%1_").arg(getpid())))
                found << entry.fileName();
        return found;
    };
    const QString sheet = writeSheet();
    // Whether the system lets offices have a /tmp of their own.
    const pid_t probe = fork();
    if (probe == 0)
        _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    QCOMPARE(waitpid(probe, &status, 0), probe);
    const bool ownTmp = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A short bound: a start or a call that waited on the other user's socket would not be done
    // within it. One after another, so that the names of each office are seen before the next.
    for (int round = 0; round < 4; ++round) {
        std::unique_ptr<WordApplication> word;
        const QString failure =
            failureOf([&] { word = WordApplication::create(OfficeTestSetup::installation(5000)); });
        if (!word && !ownTmp) {
            // Faster than the office, the other user has taken every pipe name it was given:
            // told at once, not after the bound.
            QCOMPARE(failure,
                     QStringLiteral("Another program answers in place of the word processor."));
            QVERIFY2(ours().isEmpty(), qPrintable(ours().join(QStringLiteral(", "))));
            continue;
        }
        QVERIFY2(word, qPrintable(failure));
        const pid_t office = OfficeProcesses::onlyChildOffice();
        QVERIFY(office > 0);
        QCOMPARE(OfficeProcesses::hasOwnTmp(office), ownTmp);
        if (ownTmp)
            QCOMPARE(ours(), QStringList()); // never in the machine's /tmp
        WordDocument document = word->open(sheet, true);
        QCOMPARE(document.range().text().count("[name]", Qt::CaseInsensitive), 3);
        document.saveAs(mFolder->filePath(QStringLiteral("round %1.doc").arg(round)));
        document.close();
        word->quit();
        WordApplication::waitUntilSettled();
        QVERIFY2(ours().isEmpty(), qPrintable(ours().join(QStringLiteral(", "))));
    }
    QCOMPARE(neighbour.state(), QProcess::Running); // it was there all along
}

namespace {

// The names of the scratch folders (lu*.tmp) anywhere in a profile.
QStringList scratchFoldersIn(const QString &profile)
{
    QStringList found;
    QDirIterator folders(profile, {QStringLiteral("lu*.tmp")},
                         QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        folders.next();
        found << folders.fileName();
    }
    return found;
}

} // namespace

void TestWordSession::killedOfficesScratchGoesWhenItsProfileIsTaken_data()
{
    QTest::addColumn<QString>("taker");
    QTest::newRow("the program's own office") << "own";
    QTest::newRow("the launcher's office, taken over") << "launched";
    // Its program was stopped before it took the office over: the scratch the start set aside is
    // still there, and so is the scratch of the launcher's office, killed in turn.
    QTest::newRow("the launcher's office, killed before it was taken over") << "abandoned";
}

// A killed office leaves its scratch folder in its profile; the office that starts next on that
// profile finds none there, and none is left anywhere else in the profile, so that the cached
// profiles do not fill up run after run.
void TestWordSession::killedOfficesScratchGoesWhenItsProfileIsTaken()
{
    QFETCH(QString, taker);
    QStringList left;
    QString profile;
    {
        const auto word = WordApplication::create(OfficeTestSetup::installation());
        const pid_t office = OfficeProcesses::onlyChildOffice();
        QVERIFY(office > 0);
        profile =
            QUrl(OfficeProcesses::argumentAfter(office, "-env:UserInstallation=")).toLocalFile();
        WordDocument document = word->open(writeSheet(), true);
        QCOMPARE(::kill(office, SIGKILL), 0);
        QVERIFY(!failureOf([&] { document.range().text(); }).isEmpty());
        word->quit();
        WordApplication::waitUntilSettled();
        left = scratchFoldersIn(profile);
    }
    QVERIFY2(!left.isEmpty(), "the killed office left no scratch folder to find");

    const OfficeInstallation installation = OfficeTestSetup::installation();
    std::shared_ptr<WordApplication> word;
    std::shared_ptr<RunningOffice> office;
    if (taker == QLatin1String("own")) {
        word = WordApplication::create(installation);
    } else {
        std::optional<OfficeHandOver> launched = RunningOffice::launchAhead(installation);
        QVERIFY(launched);
        QCOMPARE(launched->profileDirectory, profile); // given back and lent again
        if (taker == QLatin1String("launched")) {
            office = RunningOffice::start(installation, launched);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(scratchFoldersIn(profile).size() > left.size(), 60000);
            left = scratchFoldersIn(profile);
            QCOMPARE(::kill(launched->pid, SIGKILL), 0);
            QCOMPARE(::waitpid(launched->pid, nullptr, 0), launched->pid);
            ::close(launched->profileLock);
            // Its pipe, where an office without a /tmp of its own made it in the machine's: a
            // later start removes it once the program that launched it has ended.
            OfficePipe::removeStaleSocket(launched->pipeName);
            word = WordApplication::create(installation);
        }
    }
    const pid_t started = OfficeProcesses::onlyChildOffice();
    QCOMPARE(QUrl(OfficeProcesses::argumentAfter(started, "-env:UserInstallation=")).toLocalFile(),
             profile);
    const QStringList now = scratchFoldersIn(profile);
    for (const QString &folder : left)
        QVERIFY2(!now.contains(folder), qPrintable(folder));
    QVERIFY(QFileInfo(profile + QStringLiteral("/tmp")).isDir());
    if (office)
        office->quit();
    if (word)
        word->quit();
}

void TestWordSession::deadSocketsOfFreeSlotsAreRemoved_data()
{
    QTest::addColumn<QString>("place"); // "cache", or "private": the private folder's
    QTest::addColumn<bool>("taken");    // the slot is lent, else another start sweeps it
    QTest::newRow("a slot of the cache, taken") << "cache" << true;
    QTest::newRow("a slot of the cache, free") << "cache" << false;
    QTest::newRow("a slot of the private folder, taken") << "private" << true;
    QTest::newRow("a slot of the private folder, free") << "private" << false;
}

// An office killed with its program leaves its single-instance socket on its profile's slot.
// Whoever takes that slot removes it at once (an office of its own may never come to replace it:
// its program may end first, or its start fail), and so does every start, not only a program's
// first (that office may still have been on its way out then), on a slot that nobody holds, be it
// of the cache or of the private folder that takes the profiles when the cache cannot.
void TestWordSession::deadSocketsOfFreeSlotsAreRemoved()
{
    QFETCH(QString, place);
    QFETCH(bool, taken);
    mFolder = std::make_unique<QTemporaryDir>();
    const QByteArray kept = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", kept); });
    QString folder;
    if (place == QLatin1String("cache")) {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(mFolder->filePath("cache")));
        folder = OfficeProfile::slotsFolder();
    } else {
        // A cache that is a file cannot take profiles: they go to the private folder.
        QFile file(mFolder->filePath("cache"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_CACHE_HOME", QFile::encodeName(file.fileName()));
        folder = PrivateFolder::ofUser() + "/office";
    }
    if (!taken) {
        // An office of this process's has been started already: its first start's sweep is over.
        WordApplication::create(OfficeTestSetup::installation())->quit();
        WordApplication::waitUntilSettled();
    }
    // The slot the next profile is lent from: the first free one (the private folder's slots
    // may be held by other tests running beside this one, or by this process).
    QVERIFY(QDir().mkpath(folder));
    QString directory;
    for (int number = 0; number < 256 && directory.isEmpty(); ++number) {
        const QString candidate = folder + QStringLiteral("/profile-%1").arg(number);
        const int fd = ::open(QFile::encodeName(candidate + ".lock").constData(),
                              O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            directory = candidate;
        ::close(fd);
    }
    QVERIFY(!directory.isEmpty());
    // Its office's single-instance socket, as a killed office leaves it: nobody listens there.
    const QString dead =
        socketPath(QString::fromStdString(OfficeProfile::singleInstancePipesOf(directory).front()));
    QVERIFY2(!QFileInfo::exists(dead), qPrintable(dead));
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, QFile::encodeName(dead).constData(),
                     sizeof address.sun_path - 1);
        QCOMPARE(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ::close(fd);
    }
    const auto removeDead = qScopeGuard([&] { QFile::remove(dead); });
    QVERIFY(QFileInfo::exists(dead));

    if (taken) {
        // Slots this process holds already and that are free are lent first.
        std::vector<std::shared_ptr<OfficeProfile>> lent;
        while (lent.size() < 256 && (lent.empty() || lent.back()->directory() != directory))
            lent.push_back(OfficeProfile::lend(OfficeTestSetup::installation().programDir));
        QCOMPARE(lent.back()->directory(), directory);
        QVERIFY2(!QFileInfo::exists(dead), "the slot was taken with its dead socket");
    } else {
        // The next start sweeps (on another slot: this process's own, given back).
        WordApplication::create(OfficeTestSetup::installation())->quit();
        WordApplication::waitUntilSettled();
        QVERIFY2(!QFileInfo::exists(dead), "the start passed the free slot's dead socket by");
    }
}

void TestWordSession::cacheThatIsNotTheUsersAloneIsPassedOver_data()
{
    QTest::addColumn<QString>("cache");    // open to everyone, another user's, or the user's own
    QTest::addColumn<bool>("cacheIsUsed"); // else the profiles go to the private folder
    QTest::newRow("a cache folder every user may write") << "open" << false;
    QTest::newRow("another user's cache (as under sudo -E)") << "other" << false;
    QTest::newRow("the user's own cache with a link in it") << "own" << true;
}

// Another user ("nobody", played with setpriv) who may write to the cache folder makes a slot's
// scratch folder a link to a folder of the user's: the office's start empties no folder but its
// own, and its scratch files land in no folder the other user chose.
void TestWordSession::cacheThatIsNotTheUsersAloneIsPassedOver()
{
    QFETCH(QString, cache);
    QFETCH(bool, cacheIsUsed);
    if (::geteuid() != 0)
        QSKIP("playing another user needs root");
    mFolder = std::make_unique<QTemporaryDir>();
    QVERIFY(QFile::setPermissions(mFolder->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ReadOther |
                                                       QFile::ExeOther));
    // The user's documents, which must survive.
    const QString documents = mFolder->filePath(QStringLiteral("Documents"));
    QVERIFY(QDir().mkpath(documents));
    QFile letter(documents + QStringLiteral("/letter.odt"));
    QVERIFY(letter.open(QIODevice::WriteOnly));
    letter.write("Dear Nell");
    letter.close();
    const QString cacheFolder = mFolder->filePath(QStringLiteral("cache"));
    QVERIFY(QDir().mkpath(cacheFolder));
    const QString profile = cacheFolder + QStringLiteral("/corvenna/office/profile-0");
    QString planter = QStringLiteral("65534"); // nobody
    if (cache == QLatin1String("open")) {
        QCOMPARE(::chmod(QFile::encodeName(cacheFolder).constData(), 01777), 0); // as /tmp is
    } else if (cache == QLatin1String("other")) {
        QCOMPARE(::chown(QFile::encodeName(cacheFolder).constData(), 65534, 65534), 0);
    } else {
        planter = QString::number(::geteuid()); // the user's own link (an older version's, say)
    }
    QProcess plant;
    plant.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=") + planter, QStringLiteral("--regid=") + planter,
                 QStringLiteral("--clear-groups"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mkdir -p \"$1\" && ln -s \"$2\" \"$1/tmp\""),
                 QStringLiteral("plant"), profile, documents});
    QVERIFY(plant.waitForFinished(30000));
    if (plant.exitCode() != 0 && cache != QLatin1String("own"))
        QSKIP(qPrintable(QStringLiteral("setpriv cannot play the user nobody here: ") +
                         QString::fromLocal8Bit(plant.readAllStandardError())));
    QVERIFY2(plant.exitCode() == 0, plant.readAllStandardError().constData());
    QVERIFY(QFileInfo(profile + QStringLiteral("/tmp")).isSymLink());

    const QByteArray keptCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheFolder));
    const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", keptCache); });
    const auto word = WordApplication::create(OfficeTestSetup::installation());
    const pid_t office = OfficeProcesses::onlyChildOffice();
    const QString used =
        QUrl(OfficeProcesses::argumentAfter(office, "-env:UserInstallation=")).toLocalFile();
    QCOMPARE(used.startsWith(cacheFolder + QLatin1Char('/')), cacheIsUsed);
    if (!cacheIsUsed)
        QVERIFY2(used.startsWith(PrivateFolder::ofUser() + QStringLiteral("/office/")),
                 qPrintable(used));
    // The office's scratch folder is a folder of its profile's, not the link's target.
    const QStringList settings = OfficeProcesses::environment(office);
    QVERIFY2(settings.contains(QStringLiteral("TMPDIR=") + used + QStringLiteral("/tmp")),
             qPrintable(settings.filter(QStringLiteral("TMPDIR=")).join(QLatin1Char(' '))));
    const QFileInfo scratch(used + QStringLiteral("/tmp"));
    QVERIFY(scratch.isDir() && !scratch.isSymLink());
    WordDocument document = word->open(writeSheet(), true);
    QVERIFY(document.range().text().contains("[Name]"));
    word->quit();
    WordApplication::waitUntilSettled();
    QCOMPARE(QDir(documents).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("letter.odt")});
    QCOMPARE(OfficeTestSetup::contents(documents + QStringLiteral("/letter.odt")),
             QByteArray("Dear Nell"));
}

void TestWordSession::newProfileIsSetUp()
{
    mFolder = std::make_unique<QTemporaryDir>();
    const QByteArray kept = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", mFolder->path().toLocal8Bit());
    const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", kept); });

    const auto word = WordApplication::create(OfficeTestSetup::installation());
    const QString profile = mFolder->path() + "/corvenna/office/profile-0";
    QCOMPARE(OfficeProcesses::argumentAfter(OfficeProcesses::onlyChildOffice(),
                                            "-env:UserInstallation="),
             "file://" + profile);
    QVERIFY(QFileInfo::exists(profile + ".lock"));
    const QString settings =
        QString::fromUtf8(OfficeTestSetup::contents(profile + "/user/registrymodifications.xcu"));
    QVERIFY(settings.contains("<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop "
                              "oor:name=\"UseLocking\" oor:op=\"fuse\"><value>false</value>"));
    QVERIFY(settings.contains("oor:name=\"ooSetupLastVersion\""));
    QVERIFY(OfficeTestSetup::contents(profile + "/office-fonts.conf").contains("Mono CJK"));
    word->quit();
}

void TestWordSession::timeInOfficeCountsOfficeWork()
{
    const QString sheet = writeSheet();
    const auto start = WordApplication::timeInOffice();
    const auto word = WordApplication::create(OfficeTestSetup::installation());
    const auto started = WordApplication::timeInOffice();
    QVERIFY(started > start);
    WordDocument document = word->open(sheet, true);
    const auto opened = WordApplication::timeInOffice();
    QVERIFY(opened > started);
    document.find().setText("[name]"); // kept here: no office involved
    QCOMPARE(WordApplication::timeInOffice(), opened);
    // Nobody waits for a quit: the office goes in the background.
    word->quit();
    WordApplication::waitUntilSettled();
    QCOMPARE(WordApplication::timeInOffice(), opened);
}

void TestWordSession::installationFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QByteArray>("timeout");
    QTest::addColumn<QString>("expectedProgram");
    QTest::addColumn<int>("expectedTimeout");
    QTest::newRow("defaults") << QByteArray() << QByteArray()
                              << QString::fromUtf8(BuildSettings::OfficeProgramDir) << 30000;
    QTest::newRow("other office") << QByteArray("/opt/office/program") << QByteArray("5000")
                                  << "/opt/office/program" << 5000;
    QTest::newRow("nonsense bound") << QByteArray() << QByteArray("soon")
                                    << QString::fromUtf8(BuildSettings::OfficeProgramDir) << 30000;
    QTest::newRow("negative bound") << QByteArray() << QByteArray("-3")
                                    << QString::fromUtf8(BuildSettings::OfficeProgramDir) << 30000;
}

void TestWordSession::installationFromEnvironment()
{
    QFETCH(QByteArray, program);
    QFETCH(QByteArray, timeout);
    QFETCH(QString, expectedProgram);
    QFETCH(int, expectedTimeout);
    const QByteArray keptProgram = qgetenv("CORVENNA_OFFICE_PROGRAM");
    const QByteArray keptTimeout = qgetenv("CORVENNA_OFFICE_TIMEOUT_MS");
    const auto restore = qScopeGuard([&] {
        qputenv("CORVENNA_OFFICE_PROGRAM", keptProgram);
        qputenv("CORVENNA_OFFICE_TIMEOUT_MS", keptTimeout);
    });
    qputenv("CORVENNA_OFFICE_PROGRAM", program);
    qputenv("CORVENNA_OFFICE_TIMEOUT_MS", timeout);
    const OfficeInstallation installation = OfficeInstallation::fromEnvironment("/opt/corvenna");
    QCOMPARE(installation.programDir, expectedProgram);
    QCOMPARE(installation.bridgeLibrary, "/opt/corvenna/libcorvenna_office.so");
    QCOMPARE(installation.pictureLibrary, "/opt/corvenna/libcorvenna_picture.so");
    QCOMPARE(installation.callTimeoutMs, expectedTimeout);
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--hold-office") == 0)
        return holdOffice(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--impostor") == 0)
        return impersonateOffice(argc, argv);
    if (argc > 4 && std::strcmp(argv[1], "--take-every-name") == 0)
        return takeEveryName(argc, argv);
    QGuiApplication application(argc, argv);
    TestWordSession test;
    return QTest::qExec(&test, argc, argv);
}

// The launcher's office, started before the program and handed over through the environment, is
// the one the program's first start uses: no second office is started.
void TestWordSession::launchedOfficeIsTakenOver()
{
    const OfficeInstallation installation = OfficeTestSetup::installation();
    const std::optional<OfficeHandOver> launched = RunningOffice::launchAhead(installation);
    QVERIFY(launched);
    QCOMPARE(OfficeProcesses::childrenOf(getpid()), QList<pid_t>{launched->pid});
    qputenv(OfficeHandOver::variable, launched->encoded());
    const std::optional<OfficeHandOver> handOver = OfficeHandOver::take();
    QVERIFY(!qEnvironmentVariableIsSet(OfficeHandOver::variable)); // no later office inherits it
    QVERIFY(handOver);

    // Taken over only once it listens on its pipe, as a program loading slowly would find it:
    // its start is still counted from the launcher's, not from the take-over.
    const QString pipe =
        OfficeProcesses::socketPath(launched->pid, QString::fromStdString(launched->pipeName));
    QTRY_VERIFY_WITH_TIMEOUT(listenedOn(pipe), 60000);
    const auto takenOver = std::chrono::steady_clock::now();
    const std::shared_ptr<RunningOffice> office = RunningOffice::start(installation, handOver);
    QCOMPARE(OfficeProcesses::childrenOf(getpid()), QList<pid_t>{launched->pid});
    QCOMPARE(office->profileDirectory(), launched->profileDirectory);
    QVERIFY(office->stillServes());
    QVERIFY(office->startToListening() >= takenOver - launched->started);
    office->quit();
    QVERIFY(!OfficeProcesses::exists(launched->pid));
}

void TestWordSession::handOverText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    OfficeHandOver handOver;
    handOver.programDir = QStringLiteral("/opt/office 7/program");
    handOver.pid = 4242;
    handOver.pipeName = "corvenna_4242_1_0badcafe";
    handOver.profileDirectory = QStringLiteral("/home/zoë/.cache/100% mine/profile-3");
    handOver.profileLock = 7;
    handOver.started = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(123456789));
    const QByteArray text = handOver.encoded();
    QTest::newRow("whole") << text << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("a field short") << text.left(text.lastIndexOf(' ')) << false;
    QTest::newRow("a field more") << text + " 9" << false;
    QTest::newRow("no process") << QByteArray(text).replace(" 4242 ", " 0 ") << false;
    QTest::newRow("a word for a number") << handOver.encoded().replace(" 7 ", " seven ") << false;
}

void TestWordSession::handOverText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const std::optional<OfficeHandOver> handOver = OfficeHandOver::decoded(text);
    QCOMPARE(bool(handOver), valid);
    if (!valid)
        return;
    QCOMPARE(handOver->programDir, QStringLiteral("/opt/office 7/program"));
    QCOMPARE(handOver->pid, 4242);
    QCOMPARE(handOver->pipeName, std::string("corvenna_4242_1_0badcafe"));
    QCOMPARE(handOver->profileDirectory, QStringLiteral("/home/zoë/.cache/100% mine/profile-3"));
    QCOMPARE(handOver->profileLock, 7);
    QCOMPARE(handOver->started.time_since_epoch(), std::chrono::nanoseconds(123456789));
}

void TestWordSession::handOverNotAllOursIsLeftAlone_data()
{
    QTest::addColumn<QString>("wrong");
    QTest::newRow("a process that is not our child") << "process";
    QTest::newRow("another program's pipe") << "pipe";
    QTest::newRow("a descriptor that is no slot's lock") << "lock";
    QTest::newRow("another office folder") << "office";
}

// What the environment says of an office to take over is outside input: a hand-over of which
// any part is not ours takes no process and closes no descriptor that is not its own, and the
// program starts an office of its own.
void TestWordSession::handOverNotAllOursIsLeftAlone()
{
    QFETCH(QString, wrong);
    const OfficeInstallation installation = OfficeTestSetup::installation();
    // A child of ours in place of an office, and a process that is not our child.
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(child.waitForStarted());
    QProcess starter;
    starter.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("sleep 60 >/dev/null 2>&1 & echo $!")});
    QVERIFY(starter.waitForFinished());
    const pid_t stranger = pid_t(starter.readAllStandardOutput().trimmed().toInt());
    QVERIFY(stranger > 0);
    const auto endBoth = qScopeGuard([&] {
        ::kill(stranger, SIGKILL);
        child.kill();
        child.waitForFinished();
    });
    QTemporaryFile file;
    QVERIFY(file.open());

    OfficeHandOver handOver;
    handOver.programDir = installation.programDir;
    handOver.pid = pid_t(child.processId());
    handOver.pipeName = "corvenna_" + std::to_string(getpid()) + "_99_0badcafe";
    {
        const std::shared_ptr<OfficeProfile> slot = OfficeProfile::lend(installation.programDir);
        handOver.profileDirectory = slot->directory();
        handOver.profileLock = slot->inheritableLock();
    }
    QVERIFY(handOver.profileLock >= 0);
    handOver.started = std::chrono::steady_clock::now();
    if (wrong == "process")
        handOver.pid = stranger;
    else if (wrong == "pipe")
        handOver.pipeName = "corvenna_1_99_0badcafe";
    else if (wrong == "lock")
        handOver.profileLock = file.handle();
    else
        handOver.programDir = mFolder ? mFolder->path() : QDir::tempPath();

    const std::shared_ptr<RunningOffice> office = RunningOffice::start(installation, handOver);
    QVERIFY(office->stillServes());
    const QList<pid_t> offices = OfficeProcesses::childrenOf(getpid());
    QCOMPARE(offices.size(), 1);
    QVERIFY(offices[0] != handOver.pid);
    QVERIFY(OfficeProcesses::running(stranger));
    QCOMPARE(child.state(), QProcess::Running);
    if (wrong == "lock")
        QVERIFY(fcntl(file.handle(), F_GETFD) >= 0);
    office->quit();
}

#include "TestWordSession.moc"
