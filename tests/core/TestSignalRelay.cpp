#include "core/SignalRelay.h"

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

namespace {

bool isIgnored(int signal)
{
    struct sigaction current
    {
    };
    sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

bool isCaught(int signal)
{
    struct sigaction current
    {
    };
    sigaction(signal, nullptr, &current);
    return current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL;
}

} // namespace

// The three signals that ask the program to end reach its main thread, whatever the thread that
// was interrupted was doing.
class TestSignalRelay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void ignoredAtStartStaysIgnored();
    void caughtSignalReachesTheEventLoop_data();
    void caughtSignalReachesTheEventLoop();
    void handlerKeepsErrno();
    void blockedEventLoopStillEnds();

private:
    int mDelivered = 0;
};

void TestSignalRelay::initTestCase()
{
    // As nohup starts a program: SIGHUP ignored before the program sets anything up.
    QVERIFY(::signal(SIGHUP, SIG_IGN) != SIG_ERR);
    QVERIFY(SignalRelay::catchEndSignals());
    SignalRelay::deliverTo(this, [this] { ++mDelivered; });
}

void TestSignalRelay::ignoredAtStartStaysIgnored()
{
    QVERIFY(isIgnored(SIGHUP));
    QVERIFY(isCaught(SIGTERM));
    QVERIFY(isCaught(SIGINT));
    // Catching again (as a second start of the relay would) keeps the same rule.
    QVERIFY(SignalRelay::catchEndSignals());
    QVERIFY(isIgnored(SIGHUP));
    QVERIFY(isCaught(SIGTERM));
}

void TestSignalRelay::caughtSignalReachesTheEventLoop_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestSignalRelay::caughtSignalReachesTheEventLoop()
{
    QFETCH(int, signal);
    QCoreApplication::processEvents();
    mDelivered = 0;
    QCOMPARE(::raise(signal), 0);
    // Not in the handler: only at the event loop's next turn.
    QCOMPARE(mDelivered, 0);
    QTRY_COMPARE(mDelivered, 1);
    // Once for one signal: nothing is left over to deliver again.
    QTest::qWait(50);
    QCOMPARE(mDelivered, 1);
}

void TestSignalRelay::handlerKeepsErrno()
{
    // The handler interrupts whatever the thread was doing, which may read errno right after: a
    // write of the handler's own that fails (the pipe full of signals not yet handled) must not
    // leave its error there. A pipe holds 64 KiB.
    for (int i = 0; i < (1 << 16) + 1; ++i)
        ::raise(SIGTERM);
    for (const int kept : {EINTR, ENOENT, 0}) {
        errno = kept;
        ::raise(SIGTERM);
        QCOMPARE(errno, kept);
    }
    // Many signals, one end asked for.
    mDelivered = 0;
    QTRY_VERIFY(mDelivered >= 1);
    QTest::qWait(50);
    QCOMPARE(mDelivered, 1);
}

// The main thread may be waiting on an office that hangs; the signal ends the program all the
// same, on a thread of its own, and only then.
void TestSignalRelay::blockedEventLoopStillEnds()
{
    static std::atomic<int> ended{0};
    SignalRelay::endAnywayAfter(std::chrono::milliseconds(200), [] { ++ended; });
    // Taken by the event loop in time: nothing else happens.
    QCoreApplication::processEvents();
    mDelivered = 0;
    QCOMPARE(::raise(SIGTERM), 0);
    QTRY_COMPARE(mDelivered, 1);
    QTest::qWait(600);
    QCOMPARE(ended.load(), 0);
    // The event loop does not turn (the main thread waits): the end comes anyway.
    QCOMPARE(::raise(SIGINT), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    QCOMPARE(ended.load(), 1);
    QTRY_COMPARE(mDelivered, 2); // and the event loop still gets it once it turns
}

QTEST_GUILESS_MAIN(TestSignalRelay)
#include "TestSignalRelay.moc"
