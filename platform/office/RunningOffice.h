#pragma once

#include "platform/Failure.h"
#include "platform/office/CallWatchdog.h"
#include "platform/office/OfficeHandOver.h"
#include "platform/office/OfficeInstallation.h"
#include "platform/office/OfficePipe.h"
#include "platform/office/OfficeProcess.h"
#include "platform/office/OfficeTmp.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class OfficeBridge;
class OfficeConnection;
class OfficeProfile;

// One private office process of ours, from its start to what it leaves behind: its profile,
// its pipe and the connection over it, its restarts, the check that it is still our own child
// serving us, its end (asked for, timed out, crashed, killed), its reaping and the sockets it
// leaves. Every office alive is in one registry, which the program's way out ends (endAll).
// The watchdog that bounds its calls lives here too: its thread starts the office.
class RunningOffice
{
public:
    // Starts the office and connects to it; throws a Failure when that cannot be done.
    // An office handed over by the launcher (see launchAhead) is taken over in place of a start
    // of its own, when all it names is ours and for this installation; else it is left alone.
    static std::shared_ptr<RunningOffice> start(const OfficeInstallation &installation,
                                                std::optional<OfficeHandOver> handOver = {});
    // For the launcher, a small program that runs before the program itself is loaded (and
    // executes it in its own process): starts the office for the program's first use, on a
    // profile slot of the user's, and lets go of it without waiting, so that it starts while the
    // program loads. Nothing when no office can be started that way; the program then starts
    // its own, and says why that fails if it does. Call it on the process's only thread.
    static std::optional<OfficeHandOver> launchAhead(const OfficeInstallation &installation);
    ~RunningOffice(); // ends the office as quit() does

    RunningOffice(const RunningOffice &) = delete;
    RunningOffice &operator=(const RunningOffice &) = delete;

    // One use of the office at a time: a call over its connection, the check, the quit. Whoever
    // calls the office holds it around requireRunning(), the call and failure().
    std::mutex &useMutex() const { return mUseMutex; }
    // Throws the Failure that says why the office cannot be used (closed, gone, ended).
    void requireRunning();
    OfficeConnection &connection() { return *mConnection; }
    CallWatchdog &watchdog() { return mWatchdog; }
    // How long one call may take.
    std::chrono::milliseconds bound() const { return mBound; }
    // What a call that failed with error tells its caller; an office that is gone, or did not
    // answer within the bound, is ended here, and every later call fails the same way.
    Failure failure(const QString &fallback, const std::exception &error);
    const OfficeInstallation &installation() const { return mInstallation; }
    // The folder of the profile it runs on, which this office alone uses.
    QString profileDirectory() const;
    // The URL of a file for this office: named as the office sees it (see OfficeTmp).
    std::string urlOf(const QString &path) const;
    // Whether the office has a /tmp of its own, where its sockets are (see OfficeTmp).
    bool hasOwnTmp() const { return mOwnTmp.has_value(); }
    // How long its start took from the first process started (a fresh profile's first start
    // asks to be started again) to listening on its pipe: the office's own share of a start,
    // which benchmarks compare the program's start-up with.
    std::chrono::nanoseconds startToListening() const { return mStartToListening; }

    // Asks the office to exit, waits (bounded) and kills it if need be; never fails.
    void quit() noexcept;
    // Ends the office for its callers at once (every later call fails as after quit()) and
    // leaves its exit, and the wait for it, to the thread of the quits in the background.
    static void quitInBackground(std::shared_ptr<RunningOffice> office) noexcept;
    // Waits until every office handed to the quits in the background so far has gone.
    static void waitForBackgroundQuits();

    // For an office that has waited unused: whether it still runs, is still our own child
    // answering on our pipe, and answers a call within the bound. One that does not is
    // stopped here.
    bool stillServes() noexcept;
    // A copy of a descriptor that becomes readable when the office's process ends, for the
    // caller to close with OfficeProcess::closeCopy; -1 when the office is not running.
    int endedFd() const;

    // What a use is told of an office that did not answer within bound (and is given up).
    static QString notAnsweredText(std::chrono::milliseconds bound);

    // Kills every office of this process at once, for a program on its way out.
    static void endAll() noexcept;
    // As endAll, and no office is started from then on (a start fails at once): for the end of
    // the program, which other threads (those that keep offices ready) must not outlive with
    // offices of their own.
    static void endForGood() noexcept;
    // What a program that returns from main (the tests, the benchmarks) does at its exit before
    // the office's runtime in this process is torn down: it is registered once that runtime is
    // up. Without one, every office is ended and the quits in the background are waited for.
    static void settleAtExitWith(void (*settle)());

private:
    explicit RunningOffice(const OfficeInstallation &installation);
    void begin(std::optional<OfficeHandOver> handOver);
    // Takes over the launcher's office; false when the hand-over is not all ours (a profile slot
    // of ours that it names is taken all the same).
    bool adopt(const OfficeHandOver &handOver);
    // The office's command line and its environment settings (but the locale's) on a profile.
    struct Command
    {
        std::string program;
        std::vector<std::string> arguments;
        std::vector<std::string> settings;
    };
    static Command commandFor(const OfficeInstallation &installation, const OfficeProfile &profile,
                              const OfficePipe &pipe, const OfficeTmp *ownTmp);
    // Starts the office's process on the profile with a new pipe: in a /tmp of its own (made
    // here) where the system allows, else as before, in the machine's. named is told the pipe
    // and the /tmp (or none) before each process is started. With unless, no process is started
    // once its flag is set: both read under its mutex. False: none was started.
    using Named = std::function<void(const OfficePipe &, const std::optional<OfficeTmp> &)>;
    struct Unless
    {
        std::mutex &mutex;
        const std::atomic<bool> &ended;
    };
    static bool startProcess(OfficeProcess &process, const OfficeInstallation &installation,
                             const OfficeProfile &profile, const Named &named,
                             std::optional<Unless> unless = std::nullopt);
    static void addLocaleSettings(Command &command);
    // For an office with a /tmp of its own: the environment's folders named as it sees them.
    static void addOfficeViewSettings(Command &command, const OfficeTmp &ownTmp);
    enum class Start {
        Listening, // our office answers on our pipe
        Restart,   // it exited to be started again
        Intruder,  // another process answers on our pipe
    };
    Start startOffice(bool firstAttempt);
    Start awaitListening(bool firstAttempt);
    void endWith(const QString &reason);
    QString endReason() const;
    QString timeoutText() const;
    void waitForShutdown();
    void finish() noexcept;
    // Whether someone else's socket (or file) stands where the profile's single-instance pipe goes.
    static bool singleInstanceTaken(const OfficeProfile &profile);
    // Whether the profile cannot be used for a start: an office outside this process already
    // runs on it (it would answer for ours), or, for an office without a /tmp of its own, another
    // user holds its single-instance pipe's name.
    static bool unusable(const OfficeProfile &profile);
    void removeSocketsLeft() noexcept; // of an office that has ended; caller holds mStateMutex

    const OfficeInstallation mInstallation;
    const std::chrono::milliseconds mBound;
    OfficeBridge *mBridge = nullptr;
    std::shared_ptr<OfficeProfile> mProfile;
    std::optional<OfficePipe> mPipe;
    std::optional<OfficeTmp> mOwnTmp; // where its sockets are, when it has one
    OfficeProcess mProcess;
    CallWatchdog mWatchdog; // after mProcess, which its thread may kill
    std::unique_ptr<OfficeConnection> mConnection;
    std::vector<std::string> mOfficeSockets;       // the office's named sockets, as it runs
    std::vector<std::string> mSingleInstancePipes; // the names of its own pipe on its profile

    std::chrono::nanoseconds mStartToListening{0};

    mutable std::mutex mUseMutex;

    mutable std::mutex mStateMutex;
    std::atomic<bool> mEnded{false};
    std::atomic<bool> mClosed{false}; // quit asked; the office may still be on its way out
    QString mEndReason;
};
