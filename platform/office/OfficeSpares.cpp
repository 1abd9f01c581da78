#include "platform/office/OfficeSpares.h"

#include "platform/Failure.h"
#include "platform/office/OfficeProcess.h"
#include "platform/office/OfficeWaitHook.h"
#include "platform/office/OfficeWaitTime.h"
#include "platform/office/RunningOffice.h"
#include "platform/office/WordSession.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Tries at one take-over: a spare that does not serve is given up, and the next one tried.
constexpr int maximumTries = 3;
// The spares taken over are started again at the latest once no office has been in use this
// long (a use that ended without its window, with an error report, never asks for them).
constexpr auto idleBeforeReplacing = std::chrono::seconds(2);
// A spare that ends sooner than this after it was up is taken for one killed as soon as it runs
// (the out-of-memory killer): the next is started later each time, from this delay on doubled,
// and after a few such deaths in a row none until a use has ended.
constexpr auto earlyDeath = std::chrono::seconds(60);
constexpr auto firstRestartDelay = std::chrono::seconds(1);
constexpr int earlyDeathsBeforeGivingUp = 5;

} // namespace

OfficeSpares &OfficeSpares::instance()
{
    // Never destroyed: its starting threads may still report to it at the very end.
    static OfficeSpares *const spares = new OfficeSpares;
    return *spares;
}

void OfficeSpares::settle()
{
    // The offices go first, so that every call still under way fails at once, then the threads
    // that start and quit them are waited for.
    OfficeSpares &spares = instance();
    spares.drop();
    spares.stopWatching();
    RunningOffice::endForGood();
    spares.waitUntilStarted();
    spares.joinThreads(true);
    RunningOffice::waitForBackgroundQuits();
}

void OfficeSpares::joinThreads(bool all)
{
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mMutex);
        for (auto thread = mThreads.begin(); thread != mThreads.end();) {
            const bool finished =
                std::find(mFinished.begin(), mFinished.end(), thread->get_id()) != mFinished.end();
            if (all || finished) {
                ended.push_back(std::move(*thread));
                thread = mThreads.erase(thread);
            } else {
                ++thread;
            }
        }
        if (all)
            mFinished.clear();
        else
            for (const std::thread &thread : ended)
                mFinished.erase(std::find(mFinished.begin(), mFinished.end(), thread.get_id()));
    }
    for (std::thread &thread : ended)
        thread.join();
}

void OfficeSpares::keep(const OfficeInstallation &installation, const QByteArray &warmUpDocument,
                        int count)
{
    joinThreads(false);
    {
        std::lock_guard lock(mMutex);
        if (mInstallation && *mInstallation == installation && mCount == count &&
            mWarmUpDocument == warmUpDocument)
            return;
    }
    std::vector<std::shared_ptr<WordSession>> toWarm, surplus;
    {
        std::unique_lock lock(mMutex);
        if (mInstallation && *mInstallation == installation) {
            // Those kept stay; one that is up and was never warmed (an adopted office) is
            // warmed now, in its place among them.
            if (!warmUpDocument.isEmpty())
                for (auto spare = mSpares.begin(); spare != mSpares.end();) {
                    if ((*spare)->done && (*spare)->session && !(*spare)->warmed) {
                        toWarm.push_back(std::move((*spare)->session));
                        spare = mSpares.erase(spare);
                    } else {
                        ++spare;
                    }
                }
        } else {
            lock.unlock();
            drop();
            lock.lock();
        }
        mInstallation = installation;
        mWarmUpDocument = warmUpDocument;
        mCount = count;
        for (std::shared_ptr<WordSession> &session : toWarm)
            if (int(mSpares.size()) < mCount)
                startOneLocked(std::move(session));
            else
                surplus.push_back(std::move(session));
        // Fewer asked for than are kept: the newest go.
        while (int(mSpares.size()) > mCount) {
            const std::shared_ptr<Spare> spare = mSpares.back();
            mSpares.pop_back();
            spare->wanted = false;
            if (spare->done && spare->session)
                surplus.push_back(std::move(spare->session));
        }
        fillUpLocked();
        if (!mWatcher.joinable() && !mStopWatching) {
            mWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (mWake >= 0)
                mWatcher = std::thread([this] { watch(); });
        }
    }
    for (std::shared_ptr<WordSession> &session : surplus)
        WordSession::quitInBackground(std::move(session));
}

void OfficeSpares::adopt(const OfficeInstallation &installation,
                         std::shared_ptr<WordSession> session)
{
    if (!session)
        return;
    {
        std::lock_guard lock(mMutex);
        if (!mInstallation) {
            // Before any keep(): held up and unwarmed until it asks (and the program's way out
            // ends it as every office).
            mInstallation = installation;
            auto spare = std::make_shared<Spare>();
            spare->session = std::move(session);
            spare->done = true;
            mSpares.push_back(std::move(spare));
            wakeWatcherLocked(); // one more up to watch, if spares were kept before
            return;
        }
        if (*mInstallation == installation && int(mSpares.size()) < mCount) {
            startOneLocked(std::move(session)); // warmed now, as one of those kept
            return;
        }
    }
    WordSession::quitInBackground(std::move(session));
}

void OfficeSpares::wakeWatcherLocked()
{
    if (mWake >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(mWake, &one, sizeof one);
    }
}

void OfficeSpares::watch()
{
    for (;;) {
        std::vector<pollfd> waits{{mWake, POLLIN, 0}};
        std::vector<std::shared_ptr<Spare>> watched;
        int timeoutMs = -1;
        {
            std::lock_guard lock(mMutex);
            if (mStopWatching)
                break;
            if (mInstallation && int(mSpares.size()) < mCount) {
                Clock::duration wait{};
                if (restartsAllowedLocked(Clock::now(), wait)) {
                    mReplacementsHeld = false;
                    fillUpLocked();
                } else if (wait > Clock::duration::zero()) {
                    timeoutMs = int(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
                }
            }
            for (const std::shared_ptr<Spare> &spare : mSpares) {
                if (!spare->done || !spare->session)
                    continue;
                const int ended = spare->session->office().endedFd();
                if (ended >= 0) {
                    waits.push_back({ended, POLLIN, 0});
                    watched.push_back(spare);
                }
            }
        }
        while (::poll(waits.data(), waits.size(), timeoutMs) < 0 && errno == EINTR) {
        }
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(mWake, &count, sizeof count);
        std::vector<std::shared_ptr<WordSession>> ended;
        {
            std::lock_guard lock(mMutex);
            const Clock::time_point now = Clock::now();
            for (std::size_t i = 0; i < watched.size(); ++i) {
                if (!waits[i + 1].revents)
                    continue;
                const auto kept = std::find(mSpares.begin(), mSpares.end(), watched[i]);
                if (kept != mSpares.end() && (*kept)->session) { // not taken over meanwhile
                    diedLocked(now - (*kept)->upAt, now);
                    ended.push_back(std::move((*kept)->session));
                    mSpares.erase(kept);
                }
            }
        }
        for (std::size_t i = 1; i < waits.size(); ++i)
            OfficeProcess::closeCopy(waits[i].fd);
        // Reaped, its sockets removed and its profile given back, well before another is started
        // in its place (the next round, after the delay).
        for (std::shared_ptr<WordSession> &session : ended)
            WordSession::quitInBackground(std::move(session));
    }
}

bool OfficeSpares::restartsAllowedLocked(Clock::time_point now, Clock::duration &wait) const
{
    wait = Clock::duration::zero();
    if (mStopWatching || mRestartsGivenUp)
        return false;
    if (mReplacementsHeld && mReplacing == Replacing::Held)
        return false;
    // Never while a use waits on an office: a start alongside slows its work down.
    if (mUses > 0 && mReplacing != Replacing::AtTakeOver)
        return false;
    Clock::time_point from = mRestartAt;
    if (mReplacementsHeld && mReplacing == Replacing::AfterTheUses)
        from = std::max(from, mLastUseEnded + idleBeforeReplacing);
    if (now < from) {
        wait = from - now;
        return false;
    }
    return true;
}

void OfficeSpares::diedLocked(Clock::duration life, Clock::time_point now)
{
    mEarlyDeaths = life < earlyDeath ? mEarlyDeaths + 1 : 1;
    if (mEarlyDeaths >= earlyDeathsBeforeGivingUp)
        mRestartsGivenUp = true; // the next use starts an office of its own, and reports
    mRestartAt = now + firstRestartDelay * (1 << std::min(mEarlyDeaths - 1, 6));
}

void OfficeSpares::beginUse()
{
    std::lock_guard lock(mMutex);
    ++mUses;
}

void OfficeSpares::endUse()
{
    std::lock_guard lock(mMutex);
    if (--mUses == 0) {
        mLastUseEnded = Clock::now();
        // A use has been given its chance: the spares are tried again (one round, should they
        // die early again).
        mRestartsGivenUp = false;
        wakeWatcherLocked();
    }
}

void OfficeSpares::startReplacements()
{
    std::lock_guard lock(mMutex);
    if (mReplacing != Replacing::Held)
        mReplacementsHeld = false;
    wakeWatcherLocked();
}

void OfficeSpares::setReplacing(Replacing replacing)
{
    std::lock_guard lock(mMutex);
    mReplacing = replacing;
    wakeWatcherLocked();
}

void OfficeSpares::stopWatching()
{
    {
        std::lock_guard lock(mMutex);
        mStopWatching = true;
        wakeWatcherLocked();
    }
    if (mWatcher.joinable())
        mWatcher.join();
}

void OfficeSpares::drop()
{
    std::vector<std::shared_ptr<WordSession>> up;
    {
        std::lock_guard lock(mMutex);
        for (const std::shared_ptr<Spare> &spare : mSpares) {
            spare->wanted = false;
            if (spare->done && spare->session)
                up.push_back(std::move(spare->session));
        }
        mSpares.clear();
        mInstallation.reset();
        mCount = 0;
        mReplacementsHeld = false;
        // Spares asked for again start afresh.
        mEarlyDeaths = 0;
        mRestartsGivenUp = false;
        mRestartAt = {};
    }
    for (std::shared_ptr<WordSession> &session : up)
        WordSession::quitInBackground(std::move(session));
}

void OfficeSpares::fillUpLocked()
{
    while (mInstallation && int(mSpares.size()) < mCount)
        startOneLocked();
}

void OfficeSpares::startOneLocked(std::shared_ptr<WordSession> adopted)
{
    auto spare = std::make_shared<Spare>();
    mSpares.push_back(spare);
    ++mStarting;
    const OfficeInstallation installation = *mInstallation;
    const QByteArray document = mWarmUpDocument;
    // The office is started by its own watchdog thread, which lives as long as the office,
    // so that its parent-death signal does not follow this short-lived thread.
    std::thread thread([this, spare, installation, document, adopted]() mutable {
        const OfficeWaitTime::Background background;
        std::shared_ptr<WordSession> session = std::move(adopted);
        std::exception_ptr failure;
        try {
            if (!session)
                session = WordSession::start(installation);
            session->warmUp(document);
        } catch (...) {
            // Nobody asked for it: a use that finds none starts its own. (An office given up
            // here ends in the background, as every other.)
            WordSession::quitInBackground(std::move(session));
            failure = std::current_exception();
        }
        std::unique_lock lock(mMutex);
        spare->done = true;
        spare->failure = failure;
        spare->warmed = session && !document.isEmpty();
        spare->upAt = Clock::now();
        wakeWatcherLocked(); // one more up to watch
        if (spare->wanted) {
            spare->session = std::move(session);
        } else if (session) {
            // Handed to the quits in the background before it counts as up, so that whoever
            // waits for the spares and then for those quits finds this one among them.
            lock.unlock();
            WordSession::quitInBackground(std::move(session));
            lock.lock();
        }
        --mStarting;
        mFinished.push_back(std::this_thread::get_id());
        mChanged.notify_all();
    });
    mThreads.push_back(std::move(thread));
}

std::shared_ptr<WordSession> OfficeSpares::takeOver(const OfficeInstallation &installation)
{
    joinThreads(false);
    for (int attempt = 0; attempt < maximumTries; ++attempt) {
        std::shared_ptr<Spare> spare;
        std::chrono::steady_clock::duration waited{};
        {
            std::unique_lock lock(mMutex);
            if (!mInstallation || *mInstallation != installation)
                return nullptr;
            // Those that could not be started are given up (started again with the others
            // taken over).
            const auto failed = [](const std::shared_ptr<Spare> &kept) {
                return kept->done && !kept->session;
            };
            mSpares.erase(std::remove_if(mSpares.begin(), mSpares.end(), failed), mSpares.end());
            // One that is up, else the one that has come furthest on its way up.
            auto chosen =
                std::find_if(mSpares.begin(), mSpares.end(),
                             [](const std::shared_ptr<Spare> &kept) { return kept->done; });
            if (chosen == mSpares.end())
                chosen = mSpares.begin();
            if (chosen == mSpares.end())
                return nullptr; // none kept now: the use starts its own, as fast
            spare = *chosen;
            mSpares.erase(chosen);
            // The next one once the uses are over, not alongside them.
            mReplacementsHeld = true;
            if (mReplacing == Replacing::AtTakeOver) {
                Clock::duration wait{};
                if (restartsAllowedLocked(Clock::now(), wait))
                    fillUpLocked();
            }
            const auto waitFrom = std::chrono::steady_clock::now();
            const std::chrono::milliseconds bound(std::max(installation.callTimeoutMs, 1));
            while (!mChanged.wait_for(lock, std::chrono::milliseconds(20),
                                      [&] { return spare->done; })) {
                if (std::chrono::steady_clock::now() - waitFrom >= bound) {
                    // Its start is stuck short of its office's watchdog (a file of its profile
                    // on a disk that no longer answers): a use waits one bound for an office,
                    // and says so, as for one that does not answer. Should it come up after
                    // all, it is quit.
                    spare->wanted = false;
                    throw Failure(RunningOffice::notAnsweredText(bound));
                }
                lock.unlock();
                OfficeWaitHook::poll(); // the program may end meanwhile
                lock.lock();
            }
            waited = std::chrono::steady_clock::now() - waitFrom;
        }
        if (!spare->session) {
            // It could not be started. After a long wait (an office that hangs at its start),
            // its reason is the use's; after a short one, a start of the use's own says why.
            if (spare->failure &&
                waited * 2 >= std::chrono::milliseconds(installation.callTimeoutMs))
                std::rethrow_exception(spare->failure);
            return nullptr;
        }
        if (spare->session->office().stillServes()) {
            std::lock_guard lock(mMutex);
            mEarlyDeaths = 0; // it lived to serve
            return spare->session;
        }
        // Died or hangs while it waited: nobody asked anything of it, so nobody is told.
        WordSession::quitInBackground(std::move(spare->session));
    }
    return nullptr;
}

int OfficeSpares::ready() const
{
    std::lock_guard lock(mMutex);
    return int(
        std::count_if(mSpares.begin(), mSpares.end(), [](const std::shared_ptr<Spare> &kept) {
            return kept->done && kept->session;
        }));
}

void OfficeSpares::waitUntilStarted()
{
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [&] { return mStarting == 0; });
}
