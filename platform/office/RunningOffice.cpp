#include "platform/office/RunningOffice.h"

#include "platform/PrivateFolder.h"
#include "platform/office/BridgeLibrary.h"
#include "platform/office/EngineMessage.h"
#include "platform/office/FileUrl.h"
#include "platform/office/ListeningSockets.h"
#include "platform/office/OfficeBridge.h"
#include "platform/office/OfficeLocale.h"
#include "platform/office/OfficeProfile.h"
#include "platform/office/OfficeReaper.h"
#include "platform/office/OfficeWaitHook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

extern char **environ;

namespace {

// Exit codes with which the office asks to be started again (after setting up a new profile).
constexpr int restartExitCode = 81;
constexpr int restartAfterCrashExitCode = 79;
constexpr int maximumStarts = 3;
// Profiles tried when another office answers for ours (see begin()).
constexpr int maximumProfiles = 3;
// Numbered profiles tried when someone else holds their single-instance pipe's name.
constexpr int maximumTakenProfiles = 4;
// How long an office kept ready may take to answer when a press takes it over.
constexpr std::chrono::milliseconds takeOverBound(2000);
// How long a quitting office may take to exit before it is killed.
constexpr std::chrono::milliseconds quitBound(10000);

// The bridge's first preparation sets a variable of this process's environment, which an
// office started at the same moment on another thread copies: one at a time.
std::mutex &environmentMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct LiveOffices
{
    std::mutex mutex;
    std::set<RunningOffice *> offices;
    bool ending = false; // the program's end has begun: no office starts any more
};

const char *const endingText = "The word processor was stopped.";

LiveOffices &liveOffices()
{
    static LiveOffices *const all = new LiveOffices; // usable until the very end
    return *all;
}

QString seconds(std::chrono::milliseconds bound)
{
    const double value = double(bound.count()) / 1000.0;
    const QString number = QString::number(value, 'f', bound.count() % 1000 == 0 ? 0 : 1);
    return value == 1.0 ? QStringLiteral("1 second") : number + QStringLiteral(" seconds");
}

// What a program that returns from main does at its exit before the office's runtime goes.
std::atomic<void (*)()> exitSettling{nullptr};

void settleAtExit()
{
    static std::atomic<bool> settled{false};
    if (settled.exchange(true))
        return;
    if (void (*const settle)() = exitSettling.load()) {
        settle();
        return;
    }
    RunningOffice::endAll();
    RunningOffice::waitForBackgroundQuits();
}

// Once the office's runtime is up in this process: registered after it, the settling at exit
// runs before the runtime's own clean-up, so that no call is under way while it is torn down.
// Whatever was made after that registration (by Qt, by the runtime, by a press) is destroyed at
// exit before it, while an office kept ready may still be warming up with it: a program with an
// application object settles as that object goes, before main returns and anything is
// destroyed (seen as a corrupted heap at the end of a program that returned during a warm-up).
void settleAtExitOnce()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        std::atexit(&settleAtExit);
        qAddPostRoutine(&settleAtExit);
    });
}

} // namespace

std::shared_ptr<RunningOffice> RunningOffice::start(const OfficeInstallation &installation,
                                                    std::optional<OfficeHandOver> handOver)
{
    // Not counted as waiting here: a start may run in the background. Whoever waits for it
    // counts it (WordApplication::create).
    std::shared_ptr<RunningOffice> office(new RunningOffice(installation));
    office->begin(std::move(handOver)); // on failure the destructor puts everything away again
    return office;
}

std::optional<OfficeHandOver> RunningOffice::launchAhead(const OfficeInstallation &installation)
{
    try {
        if (!QFileInfo(installation.programDir + QStringLiteral("/soffice.bin")).isExecutable())
            return std::nullopt;
        // Only a slot in the cache: a folder made for this run in the private folder would be
        // left behind, since the program does not know it made it.
        const std::shared_ptr<OfficeProfile> profile =
            OfficeProfile::lendCached(installation.programDir);
        if (unusable(*profile))
            return std::nullopt; // the program finds another profile
        OfficeHandOver handOver;
        handOver.programDir = installation.programDir;
        handOver.profileDirectory = profile->directory();
        handOver.profileLock = profile->inheritableLock();
        if (handOver.profileLock < 0)
            return std::nullopt;
        handOver.started = std::chrono::steady_clock::now();
        OfficeProcess process;
        startProcess(process, installation, *profile,
                     [&](const OfficePipe &pipe, const std::optional<OfficeTmp> &ownTmp) {
                         handOver.pipeName = pipe.name();
                         handOver.ownTmp = ownTmp.has_value();
                     });
        handOver.pid = process.release();
        return handOver;
    } catch (const std::exception &) {
        return std::nullopt; // the program's own start says what is wrong
    }
}

bool RunningOffice::adopt(const OfficeHandOver &handOver)
{
    // Each part is checked before anything is taken: a hand-over that is not all ours leaves
    // every process and descriptor it names alone.
    if (!OfficePipe::ofThisProcess(handOver.pipeName) ||
        handOver.programDir != mInstallation.programDir)
        return false;
    std::shared_ptr<OfficeProfile> profile =
        OfficeProfile::adoptHeld(handOver.profileDirectory, handOver.profileLock);
    if (!profile)
        return false;
    mProfile = std::move(profile); // a slot of ours all the same
    std::optional<OfficeTmp> ownTmp;
    if (handOver.ownTmp)
        ownTmp = OfficeTmp::ofRunning(mProfile->directory());
    if (!mProcess.adopt(handOver.pid))
        return false;
    std::lock_guard lock(mStateMutex);
    mOwnTmp = std::move(ownTmp);
    mPipe = OfficePipe::ofThisProcess(handOver.pipeName, mOwnTmp ? mOwnTmp->folder() : "");
    mSingleInstancePipes = mProfile->singleInstancePipes();
    mOfficeSockets.clear();
    return true;
}

RunningOffice::RunningOffice(const OfficeInstallation &installation)
    : mInstallation(installation), mBound(std::max(installation.callTimeoutMs, 1)),
      mWatchdog([this] { mProcess.kill(); })
{
    LiveOffices &live = liveOffices();
    std::lock_guard lock(live.mutex);
    live.offices.insert(this);
    if (live.ending)
        endWith(QString::fromLatin1(endingText)); // its start fails before any office starts
}

RunningOffice::~RunningOffice()
{
    quit();
    {
        LiveOffices &live = liveOffices();
        std::lock_guard lock(live.mutex);
        live.offices.erase(this);
    }
    mWatchdog.stop();
}

void RunningOffice::begin(std::optional<OfficeHandOver> handOver)
{
    std::optional<std::chrono::steady_clock::time_point> firstStart;
    bool adopted = false;
    if (handOver && adopt(*handOver)) {
        adopted = true;
        firstStart = handOver->started;
    }
    const QString program = mInstallation.programDir + QStringLiteral("/soffice.bin");
    if (!adopted && !QFileInfo(program).isExecutable())
        throw Failure(
            QStringLiteral("The word processor was not found: %1 is missing.").arg(program));
    if (!mProfile)
        mProfile = OfficeProfile::lend(mInstallation.programDir);

    int starts = 0;
    int profiles = 1;
    for (;;) {
        Start start;
        if (std::exchange(adopted, false)) {
            ++starts;
            ArmedWatchdog armed(mWatchdog, mBound);
            start = awaitListening(true);
        } else {
            // Someone else's socket (or file) where this profile's single-instance pipe goes would
            // take our office's start for its own: that profile is given up, without a word. A
            // profile made fresh in the private folder has a name nobody else can know in time.
            // (An office with a /tmp of its own has its pipe there, out of anyone else's reach.)
            int taken = 0;
            while (unusable(*mProfile)) {
                mProfile->retire();
                mProfile = ++taken < maximumTakenProfiles
                               ? OfficeProfile::lend(mInstallation.programDir)
                               : OfficeProfile::lendFresh(mInstallation.programDir);
            }
            if (!firstStart)
                firstStart = std::chrono::steady_clock::now();
            start = startOffice(starts++ == 0);
        }
        if (start == Start::Listening) {
            mStartToListening = std::chrono::steady_clock::now() - *firstStart;
            // What it listens on now, whatever names its version gives them: killed later,
            // it leaves these behind.
            std::vector<std::string> sockets = ListeningSockets::of(mProcess.pid());
            if (mOwnTmp) // named as the office sees them
                for (std::string &socket : sockets)
                    socket = mOwnTmp->ourPath(socket);
            std::lock_guard lock(mStateMutex);
            mOfficeSockets = sockets;
            break;
        }
        if (start == Start::Restart) {
            if (starts == maximumStarts)
                throw Failure(
                    QStringLiteral("The word processor keeps asking to be started again."));
            continue;
        }
        // An office still running on this profile (left behind by a program that was stopped
        // so that it could not end it) took our office's request and answers for it: the
        // profile is given up for another one.
        if (profiles++ == maximumProfiles)
            throw Failure(
                QStringLiteral("Another program answers in place of the word processor."));
        mProfile->retire();
        mProfile = OfficeProfile::lend(mInstallation.programDir);
    }
    try {
        ArmedWatchdog armed(mWatchdog, mBound);
        // Our own connection, to the very office that the check found listening.
        const int socket = mPipe->connectTo(mProcess.pid());
        if (socket < 0)
            throw Failure(QStringLiteral("The word processor could not be reached."));
        mConnection = mBridge->connect(socket);
    } catch (const Failure &) {
        throw;
    } catch (const std::exception &error) {
        throw failure(QStringLiteral("The word processor could not be reached."), error);
    }
    settleAtExitOnce();
}

RunningOffice::Command RunningOffice::commandFor(const OfficeInstallation &installation,
                                                 const OfficeProfile &profile,
                                                 const OfficePipe &pipe, const OfficeTmp *ownTmp)
{
    const auto asOfficeSees = [&](const QString &path) {
        return ownTmp ? ownTmp->officePath(path) : path;
    };
    Command command;
    // Executed once the office's /tmp is its own: named as it sees it too.
    command.program =
        QFile::encodeName(asOfficeSees(installation.programDir + QStringLiteral("/soffice.bin")))
            .toStdString();
    command.arguments = {
        "--headless",
        "--invisible",
        "--norestore",
        "--nologo",
        "--nodefault",
        "--nolockcheck",
        "-env:UserInstallation=" + FileUrl::fromPath(asOfficeSees(profile.directory())),
        pipe.acceptArgument(),
    };
    // The office keeps its scratch files in the profile, not in the folder TEMP names: that
    // folder is the user's (the program's working files live there), and the office would
    // create it when missing and leave files of its own in it.
    const QString scratch = profile.directory() + QStringLiteral("/tmp");
    {
        const PrivateFolder::Writing writing; // the profile may be in the private folder
        writing.require();
        QDir().mkpath(scratch);
    }
    const std::string scratchSetting = QFile::encodeName(asOfficeSees(scratch)).toStdString();
    command.settings = {
        "FONTCONFIG_FILE=" + QFile::encodeName(asOfficeSees(profile.fontSetup())).toStdString(),
        "TMPDIR=" + scratchSetting, "TMP=" + scratchSetting, "TEMP=" + scratchSetting};
    return command;
}

void RunningOffice::addOfficeViewSettings(Command &command, const OfficeTmp &ownTmp)
{
    // Every folder the environment names in the machine's /tmp (a home, a cache, a runtime
    // folder, in lists too) is named as the office sees it; what the command sets stays.
    for (char **entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        const std::size_t equals = variable.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = variable.substr(0, equals + 1);
        if (std::any_of(command.settings.begin(), command.settings.end(),
                        [&](const std::string &setting) { return setting.rfind(name, 0) == 0; }))
            continue;
        const QByteArray value = QByteArray::fromStdString(variable.substr(equals + 1));
        QList<QByteArray> parts = value.split(':');
        bool changed = false;
        for (QByteArray &part : parts)
            if (part == "/tmp" || part.startsWith("/tmp/")) {
                part = QFile::encodeName(ownTmp.officePath(QFile::decodeName(part)));
                changed = true;
            }
        if (changed)
            command.settings.push_back(name + parts.join(':').toStdString());
    }
}

void RunningOffice::addLocaleSettings(Command &command)
{
    std::vector<std::string> current;
    for (char **entry = environ; *entry; ++entry)
        current.emplace_back(*entry);
    for (std::string &setting : OfficeLocale::settingsFor(current))
        command.settings.push_back(std::move(setting));
}

bool RunningOffice::startProcess(OfficeProcess &process, const OfficeInstallation &installation,
                                 const OfficeProfile &profile, const Named &named,
                                 std::optional<Unless> unless)
{
    std::optional<OfficeTmp> ownTmp;
    if (OfficeTmp::allowed()) {
        try {
            ownTmp = OfficeTmp::prepare(profile.directory());
        } catch (const Failure &) {
            // This profile's office runs in the machine's /tmp, as where no namespace is allowed.
        }
    }
    for (;;) {
        const OfficePipe pipe = OfficePipe::makeUnique(ownTmp ? ownTmp->folder() : std::string());
        Command command = commandFor(installation, profile, pipe, ownTmp ? &*ownTmp : nullptr);
        named(pipe, ownTmp);
        try {
            const std::lock_guard environment(environmentMutex());
            addLocaleSettings(command);
            if (ownTmp)
                addOfficeViewSettings(command, *ownTmp);
            std::unique_lock<std::mutex> held;
            if (unless) {
                held = std::unique_lock(unless->mutex);
                if (unless->ended)
                    return false;
            }
            process.start(command.program, command.arguments, command.settings,
                          ownTmp ? ownTmp->folder() : std::string(),
                          ownTmp ? ownTmp->machineTmpMountPoint() : std::string());
            return true;
        } catch (const OfficeProcess::IsolationRefused &) {
            if (!ownTmp)
                throw;
            // Not allowed here (in a chroot, say): this and every later office as before.
            OfficeTmp::noteRefused();
            ownTmp.reset();
        }
    }
}

RunningOffice::Start RunningOffice::startOffice(bool firstAttempt)
{
    {
        std::lock_guard lock(mStateMutex); // endAll() may read them
        mSingleInstancePipes = mProfile->singleInstancePipes();
        mOfficeSockets.clear();
    }
    if (mEnded) // ended by the program's way out before its office was started
        throw Failure(endReason());
    ArmedWatchdog armed(mWatchdog, mBound);
    bool started = false;
    mWatchdog.runOnThread([&] {
        // Not once the program's end has ended this office: endAll takes the state lock to end it.
        started = startProcess(
            mProcess, mInstallation, *mProfile,
            [&](const OfficePipe &pipe, const std::optional<OfficeTmp> &ownTmp) {
                std::lock_guard lock(mStateMutex);
                mPipe = pipe;
                mOwnTmp = ownTmp;
            },
            Unless{mStateMutex, mEnded});
    });
    if (!started)
        throw Failure(endReason());
    return awaitListening(firstAttempt);
}

RunningOffice::Start RunningOffice::awaitListening(bool firstAttempt)
{
    if (firstAttempt) {
        // The bridge is loaded, and the process's own UNO side readied, while the office starts.
        mBridge = &BridgeLibrary::load(mInstallation.bridgeLibrary, mInstallation.programDir);
        try {
            const std::lock_guard environment(environmentMutex());
            mBridge->prepare(mInstallation.programDir.toLocal8Bit().toStdString());
        } catch (const std::exception &error) {
            throw Failure(QStringLiteral("The bridge to the word processor could not be "
                                         "readied: %1")
                              .arg(QString::fromUtf8(error.what())));
        }
        // What offices killed with their programs left (at every start: an office killed a
        // moment ago may still be on its way out at one, and listen there still).
        OfficePipe::removeLeftOvers();
        OfficeProfile::removeLeftOvers();
    }
    // The scratch folder of the profile's last office, set aside as it was lent, goes meanwhile.
    mProfile->removeScratchSetAside();

    for (;;) {
        if (mWatchdog.expired())
            throw Failure(timeoutText());
        if (mProcess.waitForExit(std::chrono::milliseconds(0))) {
            {
                std::lock_guard lock(mStateMutex);
                removeSocketsLeft();
            }
            const int code = mProcess.exitCode();
            if (code == restartExitCode || code == restartAfterCrashExitCode)
                return Start::Restart;
            if (mEnded)
                throw Failure(endReason());
            throw Failure(QStringLiteral("The word processor stopped while starting (%1).")
                              .arg(mProcess.endDescription()));
        }
        const pid_t listener = mPipe->listener();
        if (listener == mProcess.pid())
            return Start::Listening;
        // In the machine's /tmp, another user's socket (or file) where our pipe or the office's
        // single-instance pipe goes is seen at once by its owner: the office would never answer.
        if (listener != 0 || (!mOwnTmp && (mPipe->taken() || singleInstanceTaken(*mProfile)))) {
            mProcess.killAndReap(); // not to be used, nor left running
            mPipe->removeSocket();  // the name was ours, and is given up
            return Start::Intruder;
        }
        // Wakes at once if the office exits meanwhile.
        mProcess.waitForExit(std::chrono::milliseconds(2));
        OfficeWaitHook::poll(); // the program may end meanwhile
    }
}

Failure RunningOffice::failure(const QString &fallback, const std::exception &error)
{
    if (mWatchdog.expired()) {
        endWith(timeoutText());
        mProcess.killAndReap();
        return Failure(endReason());
    }
    if (dynamic_cast<const OfficeConnectionLost *>(&error)) {
        // The connection closes as the office dies; its end is seen a moment later.
        if (mProcess.waitForExit(std::min(mBound, std::chrono::milliseconds(2000)))) {
            endWith(QStringLiteral("The word processor stopped unexpectedly (%1).")
                        .arg(mProcess.endDescription()));
        } else {
            endWith(QStringLiteral("The connection to the word processor was lost."));
            mProcess.killAndReap();
        }
        return Failure(endReason());
    }
    if (mEnded)
        return Failure(endReason());
    if (!mProcess.running()) {
        endWith(QStringLiteral("The word processor stopped unexpectedly (%1).")
                    .arg(mProcess.endDescription()));
        return Failure(endReason());
    }
    QString message = EngineMessage::withoutSourceLocation(QString::fromUtf8(error.what()));
    if (mOwnTmp) // it names the files as it sees them
        message = OfficeTmp::ourText(message);
    return Failure(message.isEmpty() ? fallback : message);
}

void RunningOffice::requireRunning()
{
    if (mClosed)
        throw Failure(QStringLiteral("The word processor has been closed."));
    if (mEnded)
        throw Failure(endReason());
    if (!mConnection || !mProcess.running()) {
        endWith(QStringLiteral("The word processor stopped unexpectedly (%1).")
                    .arg(mProcess.endDescription()));
        throw Failure(endReason());
    }
}

void RunningOffice::quit() noexcept
{
    std::lock_guard lock(mUseMutex);
    if (!mEnded && mConnection && mProcess.running()) {
        bool agreed = false;
        try {
            ArmedWatchdog armed(mWatchdog, mBound);
            agreed = mConnection->terminate();
        } catch (const std::exception &) {
            // Whatever the office said, it is made to end below.
        }
        if (agreed)
            waitForShutdown();
    }
    endWith(QStringLiteral("The word processor has been closed."));
    finish();
}

void RunningOffice::quitInBackground(std::shared_ptr<RunningOffice> office) noexcept
{
    if (!office)
        return;
    {
        std::lock_guard lock(office->mUseMutex);
        if (office->mClosed)
            return; // on its way out already
        office->mClosed = true;
    }
    // Its last owner may be the reaper: its watchdog thread then ends there too.
    OfficeReaper::run([office = std::move(office)]() mutable {
        office->quit();
        office.reset();
    });
}

bool RunningOffice::stillServes() noexcept
{
    std::lock_guard lock(mUseMutex);
    bool serves = !mEnded && !mClosed && mConnection && mProcess.running() && mPipe &&
                  mPipe->listener() == mProcess.pid();
    if (serves) {
        try {
            // A waiting office answers at once; one that does not is replaced, so a press never
            // waits a whole call's bound on an office that hung while nobody used it.
            ArmedWatchdog armed(mWatchdog, std::min(mBound, takeOverBound));
            mConnection->ping();
        } catch (const std::exception &) {
            serves = false;
        }
        serves = serves && !mWatchdog.expired();
    }
    if (!serves) {
        endWith(QStringLiteral("The word processor stopped while it waited to be used."));
        mProcess.kill();
    }
    return serves;
}

void RunningOffice::waitForShutdown()
{
    // Once its sockets are gone, the office has written its profile and only frees memory,
    // which takes it longer than everything before; the kill in finish() saves that wait.
    const auto deadline = std::chrono::steady_clock::now() + std::min(mBound, quitBound);
    while (!mProcess.waitForExit(std::chrono::milliseconds(0))) {
        if (!mOfficeSockets.empty() && ListeningSockets::allGone(mOfficeSockets))
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        mProcess.waitForExit(std::chrono::milliseconds(1));
    }
}

int RunningOffice::endedFd() const
{
    return mProcess.copyOfEndedFd();
}

void RunningOffice::endForGood() noexcept
{
    {
        LiveOffices &live = liveOffices();
        std::lock_guard lock(live.mutex);
        live.ending = true;
    }
    endAll();
}

void RunningOffice::endAll() noexcept
{
    LiveOffices &live = liveOffices();
    std::lock_guard lock(live.mutex);
    for (RunningOffice *office : live.offices) {
        office->endWith(QString::fromLatin1(endingText));
        office->mProcess.kill();
    }
    for (RunningOffice *office : live.offices) {
        office->mProcess.killAndReap();
        std::lock_guard state(office->mStateMutex);
        office->removeSocketsLeft();
    }
}

void RunningOffice::finish() noexcept
{
    // Caller holds mUseMutex. The office goes first, so that nothing below can block on it.
    mProcess.killAndReap();
    mConnection.reset();
    {
        std::lock_guard lock(mStateMutex);
        removeSocketsLeft();
    }
    mProfile.reset();
}

void RunningOffice::removeSocketsLeft() noexcept
{
    // An office that was killed leaves its sockets; one that quit has removed them itself.
    if (mPipe)
        mPipe->removeSocket();
    if (mOwnTmp) {
        mOwnTmp->removeSockets();
        return;
    }
    for (const std::string &pipe : mSingleInstancePipes)
        OfficePipe::removeStaleSocket(pipe);
    for (const std::string &socket : mOfficeSockets)
        OfficePipe::removeStaleSocketAt(socket);
}

bool RunningOffice::unusable(const OfficeProfile &profile)
{
    if (!OfficeTmp::allowed() && singleInstanceTaken(profile))
        return true;
    if (OfficeTmp::ofRunning(profile.directory()).listenedOn())
        return true;
    const std::vector<std::string> pipes = profile.singleInstancePipes();
    return std::any_of(pipes.begin(), pipes.end(), &OfficePipe::answers);
}

bool RunningOffice::singleInstanceTaken(const OfficeProfile &profile)
{
    for (const std::string &pipe : profile.singleInstancePipes())
        if (OfficePipe::takenByAnother(pipe))
            return true;
    return false;
}

void RunningOffice::endWith(const QString &reason)
{
    std::lock_guard lock(mStateMutex);
    if (mEnded)
        return;
    mEndReason = reason;
    mEnded = true;
}

QString RunningOffice::endReason() const
{
    std::lock_guard lock(mStateMutex);
    return mEndReason;
}

QString RunningOffice::timeoutText() const
{
    return notAnsweredText(mBound);
}

QString RunningOffice::notAnsweredText(std::chrono::milliseconds bound)
{
    return QStringLiteral("The word processor did not answer within %1 and was stopped.")
        .arg(seconds(bound));
}

QString RunningOffice::profileDirectory() const
{
    return mProfile ? mProfile->directory() : QString();
}

std::string RunningOffice::urlOf(const QString &path) const
{
    return FileUrl::fromPath(mOwnTmp ? mOwnTmp->officePath(path) : path);
}

void RunningOffice::waitForBackgroundQuits()
{
    OfficeReaper::waitUntilIdle();
}

void RunningOffice::settleAtExitWith(void (*settle)())
{
    exitSettling = settle;
}
