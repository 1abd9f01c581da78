#include "platform/office/WordSession.h"

#include "platform/OwnFiles.h"
#include "platform/ProcessFolder.h"
#include "platform/office/BridgeLibrary.h"
#include "platform/office/DocumentPicture.h"
#include "platform/office/EngineMessage.h"
#include "platform/office/FileUrl.h"
#include "platform/office/ListeningSockets.h"
#include "platform/office/OfficeBridge.h"
#include "platform/office/OfficeLocale.h"
#include "platform/office/OfficeProfile.h"
#include "platform/office/OfficeReaper.h"
#include "platform/office/OfficeSpares.h"
#include "platform/office/OfficeWaitTime.h"
#include "platform/office/StorableText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>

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

struct LiveSessions
{
    std::mutex mutex;
    std::set<WordSession *> sessions;
};

LiveSessions &liveSessions()
{
    static LiveSessions *const all = new LiveSessions; // usable until the very end
    return *all;
}

QString seconds(std::chrono::milliseconds bound)
{
    const double value = double(bound.count()) / 1000.0;
    const QString number = QString::number(value, 'f', bound.count() % 1000 == 0 ? 0 : 1);
    return value == 1.0 ? QStringLiteral("1 second") : number + QStringLiteral(" seconds");
}

// Disarms the watchdog however the call ends.
class ArmedWatchdog
{
public:
    ArmedWatchdog(CallWatchdog &watchdog, std::chrono::milliseconds bound) : mWatchdog(watchdog)
    {
        mWatchdog.arm(bound);
    }
    ~ArmedWatchdog() { mWatchdog.disarm(); }
    ArmedWatchdog(const ArmedWatchdog &) = delete;
    ArmedWatchdog &operator=(const ArmedWatchdog &) = delete;

private:
    CallWatchdog &mWatchdog;
};

} // namespace

std::shared_ptr<WordSession> WordSession::start(const OfficeInstallation &installation)
{
    // Not counted as waiting here: a start may run in the background. Whoever waits for it
    // counts it (WordApplication::create).
    std::shared_ptr<WordSession> session(new WordSession(installation));
    session->begin(); // on failure the destructor puts everything away again
    return session;
}

WordSession::WordSession(const OfficeInstallation &installation)
    : mInstallation(installation), mBound(std::max(installation.callTimeoutMs, 1)),
      mWatchdog([this] { mProcess.kill(); })
{
    LiveSessions &live = liveSessions();
    std::lock_guard lock(live.mutex);
    live.sessions.insert(this);
}

WordSession::~WordSession()
{
    quit();
    {
        LiveSessions &live = liveSessions();
        std::lock_guard lock(live.mutex);
        live.sessions.erase(this);
    }
    mWatchdog.stop();
}

void WordSession::begin()
{
    const QString program = mInstallation.programDir + QStringLiteral("/soffice.bin");
    if (!QFileInfo(program).isExecutable())
        throw Failure(
            QStringLiteral("The word processor was not found: %1 is missing.").arg(program));
    mBridge = &BridgeLibrary::load(mInstallation.bridgeLibrary, mInstallation.programDir);
    mProfile = OfficeProfile::lend(mInstallation.programDir);

    int starts = 0;
    int profiles = 1;
    for (;;) {
        // Someone else's socket (or file) where this profile's single-instance pipe goes would
        // take our office's start for its own: that profile is given up, without a word. A
        // profile made fresh in the private folder has a name nobody else can know in time.
        int taken = 0;
        while (singleInstanceTaken()) {
            mProfile->retire();
            mProfile = ++taken < maximumTakenProfiles
                           ? OfficeProfile::lend(mInstallation.programDir)
                           : OfficeProfile::lendFresh(mInstallation.programDir);
        }
        const Start start = startOffice(starts++ == 0);
        if (start == Start::Listening) {
            // What it listens on now, whatever names its version gives them: killed later,
            // it leaves these behind.
            const std::vector<std::string> sockets = ListeningSockets::of(mProcess.pid());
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
        mConnection = mBridge->connect(mPipe->name());
    } catch (const std::exception &error) {
        throw failure(QStringLiteral("The word processor could not be reached."), error);
    }
    OfficeSpares::settleAtExit();
}

WordSession::Start WordSession::startOffice(bool firstAttempt)
{
    const std::string program =
        (mInstallation.programDir + QStringLiteral("/soffice.bin")).toLocal8Bit().toStdString();
    {
        std::lock_guard lock(mStateMutex); // endAll() may read them
        mPipe = OfficePipe::makeUnique();
        mSingleInstancePipes = mProfile->singleInstancePipes();
        mOfficeSockets.clear();
    }
    const std::vector<std::string> arguments{
        "--headless",
        "--invisible",
        "--norestore",
        "--nologo",
        "--nodefault",
        "--nolockcheck",
        "-env:UserInstallation=" + mProfile->url(),
        mPipe->acceptArgument(),
    };
    // The office keeps its scratch files in the profile, not in the folder TEMP names: that
    // folder is the user's (the program's working files live there), and the office would
    // create it when missing and leave files of its own in it.
    const QString scratch = mProfile->directory() + QStringLiteral("/tmp");
    QDir().mkpath(scratch);
    const std::string scratchSetting = QFile::encodeName(scratch).toStdString();
    std::vector<std::string> settings{
        "FONTCONFIG_FILE=" + QFile::encodeName(mProfile->fontSetup()).toStdString(),
        "TMPDIR=" + scratchSetting, "TMP=" + scratchSetting, "TEMP=" + scratchSetting};
    if (mEnded) // ended by the program's way out before its office was started
        throw Failure(endReason());
    ArmedWatchdog armed(mWatchdog, mBound);
    mWatchdog.runOnThread([&] {
        const std::lock_guard environment(environmentMutex());
        std::vector<std::string> current;
        for (char **entry = environ; *entry; ++entry)
            current.emplace_back(*entry);
        for (std::string &setting : OfficeLocale::settingsFor(current))
            settings.push_back(std::move(setting));
        mProcess.start(program, arguments, settings);
    });

    if (firstAttempt) {
        // The process's own UNO side is readied while the office starts.
        try {
            const std::lock_guard environment(environmentMutex());
            mBridge->prepare(mInstallation.programDir.toLocal8Bit().toStdString());
        } catch (const std::exception &error) {
            throw Failure(QStringLiteral("The bridge to the word processor could not be "
                                         "readied: %1")
                              .arg(QString::fromUtf8(error.what())));
        }
        static std::once_flag swept;
        std::call_once(swept, [] {
            OfficePipe::removeLeftOvers();
            OfficeProfile::removeLeftOvers();
        });
    }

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
        if (listener != 0) {
            mProcess.killAndReap(); // not to be used, nor left running
            mPipe->removeSocket();  // the name was ours, and is given up
            return Start::Intruder;
        }
        // Wakes at once if the office exits meanwhile.
        mProcess.waitForExit(std::chrono::milliseconds(2));
    }
}

template <typename Function> auto WordSession::call(const QString &failureText, Function &&function)
{
    const OfficeWaitTime::Waiting waiting;
    std::lock_guard lock(mCallMutex);
    requireRunning();
    ArmedWatchdog armed(mWatchdog, mBound);
    try {
        return function(*mConnection);
    } catch (const Failure &) {
        throw;
    } catch (const std::exception &error) {
        throw failure(failureText, error);
    }
}

Failure WordSession::failure(const QString &fallback, const std::exception &error)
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
    const QString message = EngineMessage::withoutSourceLocation(QString::fromUtf8(error.what()));
    return Failure(message.isEmpty() ? fallback : message);
}

void WordSession::requireRunning()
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

void WordSession::requireOpen(int document) const
{
    if (std::find(mOpenDocuments.begin(), mOpenDocuments.end(), document) == mOpenDocuments.end())
        throw Failure(QStringLiteral("The document has been closed."));
}

int WordSession::open(const QString &fileName, bool readOnly)
{
    const std::string url = FileUrl::fromPath(fileName);
    return call(QStringLiteral("The document %1 could not be opened.").arg(fileName),
                [&](OfficeConnection &connection) {
                    const int document = connection.open(url, readOnly);
                    mOpenDocuments.push_back(document);
                    mFindSettings[document] = FindSettings();
                    return document;
                });
}

int WordSession::activeDocument() const
{
    std::lock_guard lock(mCallMutex);
    if (mOpenDocuments.empty())
        throw Failure(QStringLiteral("No document is open."));
    return mOpenDocuments.back();
}

FindSettings &WordSession::findSettings(int document)
{
    std::lock_guard lock(mCallMutex);
    requireOpen(document);
    return mFindSettings[document];
}

void WordSession::replaceAll(int document)
{
    call(QStringLiteral("The text could not be replaced."), [&](OfficeConnection &connection) {
        requireOpen(document);
        const FindSettings &find = mFindSettings[document];
        ReplaceRequest request;
        request.searchText = find.text.toStdString();
        // The settings keep the text as it was given; the document gets what it can hold.
        request.replacementText = StorableText::from(find.replacementText).toStdString();
        request.caseSensitive = find.matchCase;
        request.wholeWords = find.matchWholeWord;
        request.regularExpression = find.matchWildcards;
        request.similarity = find.matchSoundsLike;
        request.backwards = !find.forward;
        connection.replaceAll(document, request);
    });
}

void WordSession::saveAs(int document, const QString &fileName)
{
    requireWritable(fileName);
    // The office writes into a folder of our own beside the name, on the same file system, and
    // the finished document is moved to its name in one rename: it is there whole or not at
    // all. Whatever the office leaves in that folder (a part of the document, its own scratch
    // files) goes with the folder however this ends; by then an office that failed is gone.
    const QFileInfo target(fileName);
    QTemporaryDir folder(target.absolutePath() + QStringLiteral("/.corvenna-save-XXXXXX"));
    if (!folder.isValid())
        throw Failure(
            QStringLiteral("The document could not be saved as %1: %2")
                .arg(QDir::toNativeSeparators(target.absoluteFilePath()), folder.errorString()));
    // Held as the working files are, in case the program ends while the office writes.
    OwnFiles::hold(folder.path());
    const auto letGo = qScopeGuard([&] { OwnFiles::release(folder.path()); });
    const QString written = folder.filePath(target.fileName());
    const std::string url = FileUrl::fromPath(written);
    call(QStringLiteral("The document could not be saved as %1.").arg(fileName),
         [&](OfficeConnection &connection) {
             requireOpen(document);
             connection.storeTo(document, url, ExportFormat::Word97);
         });
    if (::rename(QFile::encodeName(written).constData(),
                 QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        throw Failure(QStringLiteral("The document could not be saved as %1: %2")
                          .arg(QDir::toNativeSeparators(target.absoluteFilePath()),
                               Failure::systemMessage(errno) + QLatin1Char('.')));
}

void WordSession::requireWritable(const QString &fileName)
{
    // The office hangs on some places it cannot write to (a file where a folder should be,
    // /proc), so they are tried here first. Missing folders it makes itself; so does this.
    const QFileInfo target(fileName);
    const auto cannot = [&](const QString &why) {
        return Failure(QStringLiteral("The document could not be saved as %1: %2")
                           .arg(QDir::toNativeSeparators(target.absoluteFilePath()), why));
    };
    if (!QDir().mkpath(target.absolutePath()))
        throw cannot(QStringLiteral("the folder %1 cannot be made.").arg(target.absolutePath()));
    const QByteArray path = QFile::encodeName(target.absoluteFilePath());
    const bool existed = target.exists();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        throw cannot(Failure::systemMessage(errno) + QLatin1Char('.'));
    ::close(fd);
    if (!existed)
        ::unlink(path.constData());
}

QImage WordSession::picture(int document, double devicePixelRatio)
{
    // The PDF shows the user's address: it is made in this program's own folder, removed again
    // however this ends, and by the next start after a kill. Where no private folder can be had,
    // in the system's temporary folder, as any program's scratch files.
    QString place;
    try {
        place = ProcessFolder::path() + QStringLiteral("/picture-XXXXXX");
    } catch (const Failure &) {
        place = QDir::tempPath() + QStringLiteral("/corvenna-picture-XXXXXX");
    }
    const QTemporaryDir folder(place);
    if (!folder.isValid())
        throw Failure(QStringLiteral("No temporary file could be made for the picture: %1")
                          .arg(folder.errorString()));
    const QString pdf = folder.filePath(QStringLiteral("document.pdf"));
    const std::string url = FileUrl::fromPath(pdf);
    PageLayout layout;
    call(QStringLiteral("The picture of the document could not be made."),
         [&](OfficeConnection &connection) {
             requireOpen(document);
             layout = connection.pageLayout(document);
             connection.storeTo(document, url, ExportFormat::Pdf);
         });
    return DocumentPicture::fromPdf(pdf, layout, devicePixelRatio);
}

QString WordSession::text(int document)
{
    return call(QStringLiteral("The text of the document could not be read."),
                [&](OfficeConnection &connection) {
                    requireOpen(document);
                    return QString::fromStdString(connection.text(document));
                });
}

void WordSession::close(int document, bool discardChanges)
{
    call(QStringLiteral("The document could not be closed."), [&](OfficeConnection &connection) {
        requireOpen(document);
        connection.close(document, discardChanges);
        mOpenDocuments.erase(std::find(mOpenDocuments.begin(), mOpenDocuments.end(), document));
        mFindSettings.erase(document);
    });
}

void WordSession::quit() noexcept
{
    std::lock_guard lock(mCallMutex);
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

void WordSession::quitInBackground(std::shared_ptr<WordSession> session) noexcept
{
    if (!session)
        return;
    {
        std::lock_guard lock(session->mCallMutex);
        if (session->mClosed)
            return; // on its way out already
        session->mClosed = true;
    }
    OfficeReaper::quit(std::move(session));
}

void WordSession::warmUp(const QByteArray &document)
{
    if (document.isEmpty())
        return;
    // In the profile, which this session alone uses: the user's folders stay untouched.
    const QString path = mProfile->directory() + QStringLiteral("/warm-up.dot");
    QFile existing(path);
    const bool same = existing.open(QIODevice::ReadOnly) && existing.readAll() == document;
    existing.close();
    if (!same) {
        QSaveFile copy(path);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(document) != document.size() ||
            !copy.commit())
            throw Failure(QStringLiteral("The document to warm the word processor up with could "
                                         "not be written: %1")
                              .arg(copy.errorString()));
    }
    // What a press asks of an office, once, on a copy: each part of the office loads on its
    // first use (Writer, the Word import and export, the page layout and the PDF export).
    const int opened = open(path, true);
    const auto scratch = [&](const char *name) {
        return mProfile->directory() + QStringLiteral("/tmp/") + QLatin1String(name);
    };
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(scratch("warm-up.doc"));
        QFile::remove(scratch("warm-up.pdf"));
    });
    findSettings(opened).text = QStringLiteral("Customer Name");
    findSettings(opened).replacementText = QStringLiteral("Customer Name");
    replaceAll(opened);
    saveAs(opened, scratch("warm-up.doc"));
    const std::string pdf = FileUrl::fromPath(scratch("warm-up.pdf"));
    call(QStringLiteral("The picture of the document could not be made."),
         [&](OfficeConnection &connection) { connection.storeTo(opened, pdf, ExportFormat::Pdf); });
    close(opened, true);
}

bool WordSession::stillServes() noexcept
{
    std::lock_guard lock(mCallMutex);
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

void WordSession::waitForShutdown()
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

int WordSession::officeEndedFd() const
{
    const int fd = mProcess.endedFd();
    return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void WordSession::endAll() noexcept
{
    LiveSessions &live = liveSessions();
    std::lock_guard lock(live.mutex);
    for (WordSession *session : live.sessions) {
        session->endWith(QStringLiteral("The word processor was stopped."));
        session->mProcess.kill();
    }
    for (WordSession *session : live.sessions) {
        session->mProcess.killAndReap();
        std::lock_guard state(session->mStateMutex);
        session->removeSocketsLeft();
    }
}

void WordSession::finish() noexcept
{
    // Caller holds mCallMutex. The office goes first, so that nothing below can block on it.
    mProcess.killAndReap();
    mConnection.reset();
    {
        std::lock_guard lock(mStateMutex);
        removeSocketsLeft();
    }
    mProfile.reset();
    mOpenDocuments.clear();
    mFindSettings.clear();
}

void WordSession::removeSocketsLeft() noexcept
{
    // An office that was killed leaves its sockets; one that quit has removed them itself.
    if (mPipe)
        mPipe->removeSocket();
    for (const std::string &pipe : mSingleInstancePipes)
        OfficePipe::removeStaleSocket(pipe);
    for (const std::string &socket : mOfficeSockets)
        OfficePipe::removeStaleSocketAt(socket);
}

bool WordSession::singleInstanceTaken() const
{
    for (const std::string &pipe : mProfile->singleInstancePipes())
        if (OfficePipe::takenByAnother(pipe))
            return true;
    return false;
}

void WordSession::endWith(const QString &reason)
{
    std::lock_guard lock(mStateMutex);
    if (mEnded)
        return;
    mEndReason = reason;
    mEnded = true;
}

QString WordSession::endReason() const
{
    std::lock_guard lock(mStateMutex);
    return mEndReason;
}

QString WordSession::timeoutText() const
{
    return QStringLiteral("The word processor did not answer within %1 and was stopped.")
        .arg(seconds(mBound));
}
