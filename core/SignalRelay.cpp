#include "core/SignalRelay.h"

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <pthread.h>
#include <semaphore.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int endSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signalPipe[2] = {-1, -1};

// Signals caught, and those the receiver's thread has taken: the thread that ends the program
// anyway compares them.
std::atomic<unsigned> caught{0};
std::atomic<unsigned> taken{0};
sem_t caughtSignal;
std::atomic<bool> caughtSignalMade{false};

void forwardSignal(int)
{
    // The interrupted code may look at errno right after; a write that fails (a pipe full of
    // signals not handled yet, which already asks for the end) must not change it.
    const int kept = errno;
    caught.fetch_add(1);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    if (caughtSignalMade.load())
        sem_post(&caughtSignal);
    errno = kept;
}

// The signals that were ignored when the program started (nohup ignores SIGHUP, a shell's
// background job SIGINT): the one who started it asked for that, and they stay ignored.
struct IgnoredAtStart
{
    bool ignored[3] = {};
};

} // namespace

bool SignalRelay::catchEndSignals()
{
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action
    {
    };
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    static const IgnoredAtStart atStart = [] {
        IgnoredAtStart found;
        for (std::size_t i = 0; i < std::size(endSignals); ++i) {
            struct sigaction current
            {
            };
            found.ignored[i] =
                sigaction(endSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
        }
        return found;
    }();
    for (std::size_t i = 0; i < std::size(endSignals); ++i)
        if (!atStart.ignored[i])
            sigaction(endSignals[i], &action, nullptr);
    return true;
}

void SignalRelay::deliverTo(QObject *receiver, std::function<void()> action)
{
    if (signalPipe[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, receiver);
    QObject::connect(notifier, &QSocketNotifier::activated, receiver, [action] {
        taken.store(caught.load());
        char bytes[64];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        action();
    });
}

void SignalRelay::endAnywayAfter(std::chrono::milliseconds grace, std::function<void()> end)
{
    if (signalPipe[0] < 0 || caughtSignalMade.load() || sem_init(&caughtSignal, 0, 0) != 0)
        return;
    // Made with every signal blocked, which it keeps: the signals go to the other threads.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread([grace, end = std::move(end)] {
        for (;;) {
            while (sem_wait(&caughtSignal) != 0) {
            }
            while (sem_trywait(&caughtSignal) == 0) {
            }
            const unsigned asked = caught.load();
            std::this_thread::sleep_for(grace);
            if (taken.load() < asked)
                end();
        }
    }).detach();
    caughtSignalMade.store(true);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
