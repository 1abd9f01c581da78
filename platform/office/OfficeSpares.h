#pragma once

#include "platform/office/OfficeInstallation.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class WordSession;

// Offices started ahead and warmed, while nobody needs them, so that the next uses find one
// ready. Each is taken over whole by one use (which quits it as any other). The ones taken over
// are started again once the uses are over and their window shown (startReplacements), or once
// no office has been in use for a while; never while a use waits on an office, whose work an
// office starting alongside slows down. A spare that died or hangs while it waited is given up
// without a word and the use goes on with another one, or starts its own. One that dies soon
// after its start is started again later each time, and after a few such deaths in a row no
// more until a use has ended: an office killed over and over (short of memory) is not started
// without end.
class OfficeSpares
{
public:
    static OfficeSpares &instance();
    // For the exit of a program that returns from main (the tests, the benchmarks): gives the
    // spares up, ends every office and waits for the threads that start and quit them, so that
    // the office's runtime is not torn down under a spare still warming up.
    static void settle();

    // Keeps count offices of installation ready, each warmed up with the document. Those kept
    // for this installation already stay (one not warmed yet is warmed now); offices kept for
    // another installation are given up.
    void keep(const OfficeInstallation &installation, const QByteArray &warmUpDocument, int count);
    // Takes an office of installation that is up and unused (no document was ever opened in it)
    // as a spare, in place of one to be started: warmed and kept once keep() asks for spares of
    // this installation, given up when that asks for another, or for no more than are kept.
    void adopt(const OfficeInstallation &installation, std::shared_ptr<WordSession> session);
    // Gives every spare up: those ready quit in the background, those on their way up as soon
    // as they are.
    void drop();
    // A spare of this installation that still serves, waiting for one on its way up; nullptr
    // when none is kept (the caller starts an office of its own). When the spare waited for
    // could not be started and the wait for it took half a call's bound or more, its failure
    // is thrown: a start of the caller's own would most likely wait as long again, and a use
    // waits one bound for an office, not two. A spare still on its way up after a whole bound is
    // given up, and the use fails as for an office that does not answer.
    std::shared_ptr<WordSession> takeOver(const OfficeInstallation &installation);
    // A use of an office begins (an office of its own or one taken over) and ends; spares are
    // never started while one is under way.
    void beginUse();
    void endUse();
    // The uses that took spares over are done and the user sees their outcome: the spares are
    // started again now, rather than once no office has been in use for a while.
    void startReplacements();
    // When the spares taken over are started again. For the benchmark that compares them; the
    // program keeps the first.
    enum class Replacing {
        AfterTheUses, // once the uses are over (startReplacements), or idle for a while
        AtTakeOver,   // at once, alongside the use that took one over
        Held,         // not at all until told otherwise: a press on offices kept ready alone
    };
    void setReplacing(Replacing replacing);
    // How many spares are up and waiting (a spare that died meanwhile still counts).
    int ready() const;
    // Waits until no spare is on its way up.
    void waitUntilStarted();

private:
    struct Spare
    {
        std::shared_ptr<WordSession> session;       // once up; empty when it could not be started
        std::exception_ptr failure;                 // why it could not be started
        bool done = false;                          // no longer on its way up
        bool wanted = true;                         // still kept or being taken over
        bool warmed = false;                        // warmed up with the document kept
        std::chrono::steady_clock::time_point upAt; // when it was up and waiting
    };
    using Clock = std::chrono::steady_clock;

    OfficeSpares() = default;
    // Starts one more spare, or warms up adopted, an office already up, in its place.
    void startOneLocked(std::shared_ptr<WordSession> adopted = nullptr);
    // Starts spares until count are kept.
    void fillUpLocked();
    // Whether spares may be started again now; when not yet, how long until they may (zero when
    // they wait for something else: a use to end, the way out).
    bool restartsAllowedLocked(Clock::time_point now, Clock::duration &wait) const;
    // A spare's office ended while it waited, after it had been up that long.
    void diedLocked(Clock::duration life, Clock::time_point now);
    // Watches the spares that are up: one whose office ends while it waits (a crash, the
    // out-of-memory killer, kill -9) is given up at once, its office reaped and its sockets
    // removed, and another started in its place, without a word.
    void watch();
    void wakeWatcherLocked();
    void stopWatching();
    // Joins the threads that have ended their work; with all, every thread, waiting for it.
    void joinThreads(bool all);

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::optional<OfficeInstallation> mInstallation;
    QByteArray mWarmUpDocument;
    int mCount = 0;
    std::deque<std::shared_ptr<Spare>> mSpares; // the oldest first
    int mStarting = 0;
    // The threads that start spares, joined once done, so that none is still ending when the
    // program does.
    std::vector<std::thread> mThreads;
    std::vector<std::thread::id> mFinished;
    std::thread mWatcher;
    int mWake = -1; // an eventfd that wakes the watcher when the spares change
    bool mStopWatching = false;
    Replacing mReplacing = Replacing::AfterTheUses;
    int mUses = 0;                   // uses of an office under way
    bool mReplacementsHeld = false;  // spares taken over, not started again yet
    Clock::time_point mLastUseEnded; // the replacements held start a while after it at the latest
    int mEarlyDeaths = 0;            // spares in a row that died soon after their start
    bool mRestartsGivenUp = false;   // too many of them: none is started until a use ends
    Clock::time_point mRestartAt;    // after a spare's early death, none is started before
};
