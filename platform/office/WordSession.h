#pragma once

#include "platform/Failure.h"
#include "platform/office/CallWatchdog.h"
#include "platform/office/FindSettings.h"
#include "platform/office/OfficeInstallation.h"
#include "platform/office/OfficePipe.h"
#include "platform/office/OfficeProcess.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class OfficeBridge;
class OfficeConnection;
class OfficeProfile;

// One private office process, the connection to it and the documents open in it. Every call to
// the office is bounded by the watchdog; a session whose office is gone (ended, timed out,
// crashed, killed) fails every later call at once, saying why.
class WordSession
{
public:
    // Starts the office and connects to it; throws a Failure when that cannot be done.
    static std::shared_ptr<WordSession> start(const OfficeInstallation &installation);
    ~WordSession(); // ends the office as quit() does

    WordSession(const WordSession &) = delete;
    WordSession &operator=(const WordSession &) = delete;

    int open(const QString &fileName, bool readOnly);
    int activeDocument() const; // the last opened that is still open
    // The find settings kept with a document; changed in place by its find objects.
    FindSettings &findSettings(int document);
    void replaceAll(int document);
    void saveAs(int document, const QString &fileName);
    // The document's body (every page inside its margins) at the given device-pixel ratio.
    QImage picture(int document, double devicePixelRatio);
    QString text(int document);
    void close(int document, bool discardChanges);
    // Asks the office to exit, waits (bounded) and kills it if need be; never fails.
    void quit() noexcept;
    // Ends the session for its callers at once (every later call fails as after quit()) and
    // leaves the office's exit, and the wait for it, to a thread of the office layer.
    static void quitInBackground(std::shared_ptr<WordSession> session) noexcept;

    // Opens and closes a document once (read-only, from a copy in the office's profile), so
    // that the office has loaded Writer and the Word filter before it is needed.
    void warmUp(const QByteArray &document);
    // For an office that has waited unused: whether it still runs, is still our own child
    // answering on our pipe, and answers a call within the bound. One that does not is
    // stopped here.
    bool stillServes() noexcept;
    // A copy of a descriptor that becomes readable when the office's process ends, for the
    // caller to close; -1 when the office is not running.
    int officeEndedFd() const;
    // Kills every office of this process at once, for a program on its way out.
    static void endAll() noexcept;

private:
    explicit WordSession(const OfficeInstallation &installation);
    void begin();
    enum class Start {
        Listening, // our office answers on our pipe
        Restart,   // it exited to be started again
        Intruder,  // another process answers on our pipe
    };
    Start startOffice(bool firstAttempt);
    template <typename Function> auto call(const QString &failure, Function &&function);
    Failure failure(const QString &fallback, const std::exception &error);
    void requireRunning();
    void requireOpen(int document) const;
    static void requireWritable(const QString &fileName);
    void endWith(const QString &reason);
    QString endReason() const;
    QString timeoutText() const;
    void waitForShutdown();
    void finish() noexcept;
    bool singleInstanceTaken() const;
    void removeSocketsLeft() noexcept; // of an office that has ended; caller holds mStateMutex

    const OfficeInstallation mInstallation;
    const std::chrono::milliseconds mBound;
    OfficeBridge *mBridge = nullptr;
    std::shared_ptr<OfficeProfile> mProfile;
    std::optional<OfficePipe> mPipe;
    OfficeProcess mProcess;
    CallWatchdog mWatchdog; // after mProcess, which its thread may kill
    std::unique_ptr<OfficeConnection> mConnection;
    std::vector<std::string> mOfficeSockets;       // the office's named sockets, as it runs
    std::vector<std::string> mSingleInstancePipes; // the names of its own pipe on its profile

    mutable std::mutex mCallMutex;   // one call at a time; guards the documents too
    std::vector<int> mOpenDocuments; // in the order opened
    std::map<int, FindSettings> mFindSettings;

    mutable std::mutex mStateMutex;
    std::atomic<bool> mEnded{false};
    std::atomic<bool> mClosed{false}; // quit asked; the office may still be on its way out
    QString mEndReason;
};
