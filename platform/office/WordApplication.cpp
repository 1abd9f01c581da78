#include "platform/office/WordApplication.h"

#include "platform/Failure.h"
#include "platform/office/OfficeSpares.h"
#include "platform/office/OfficeWaitHook.h"
#include "platform/office/OfficeWaitTime.h"
#include "platform/office/RunningOffice.h"
#include "platform/office/WordSession.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputDevice>
#include <QThread>

#include <future>
#include <mutex>
#include <optional>
#include <utility>

// Only text is ever found and replaced here, so there is no formatting to clear or to search
// for, and a replace-all covers the whole document whatever the wrap mode. These calls only
// need the document still open, as every call on its find object does.

namespace {
// One for the fill-in's instance and one for the snapshot's. Both warmed, the program and its
// offices hold about 125-195 MB (PSS) while they wait.
constexpr int spareCount = 2;
} // namespace

void WordFind::clearFormatting()
{
    mSession->findSettings(mDocument);
}

void WordFind::clearReplacementFormatting() // Replacement.ClearFormatting
{
    mSession->findSettings(mDocument);
}

void WordFind::setText(const QString &text)
{
    mSession->findSettings(mDocument).text = text;
}

void WordFind::setReplacementText(const QString &text)
{
    mSession->findSettings(mDocument).replacementText = text;
}

void WordFind::setForward(bool forward)
{
    mSession->findSettings(mDocument).forward = forward;
}

void WordFind::setWrap(std::int32_t)
{
    mSession->findSettings(mDocument);
}

void WordFind::setFormat(bool)
{
    mSession->findSettings(mDocument);
}

void WordFind::setMatchCase(bool match)
{
    mSession->findSettings(mDocument).matchCase = match;
}

void WordFind::setMatchWholeWord(bool match)
{
    mSession->findSettings(mDocument).matchWholeWord = match;
}

void WordFind::setMatchWildcards(bool match)
{
    mSession->findSettings(mDocument).matchWildcards = match;
}

void WordFind::setMatchSoundsLike(bool match)
{
    mSession->findSettings(mDocument).matchSoundsLike = match;
}

void WordFind::setMatchAllWordForms(bool)
{
    // The office's search has no word forms: it matches the text, as all word forms off asks.
    mSession->findSettings(mDocument);
}

void WordFind::execute(std::int32_t replace)
{
    if (replace != wdReplaceAll)
        throw Failure(QStringLiteral("Find can only replace every occurrence (Replace %1 is not "
                                     "supported).")
                          .arg(replace));
    mSession->replaceAll(mDocument);
}

WordFind::WordFind(std::shared_ptr<WordSession> session, int document)
    : mSession(std::move(session)), mDocument(document)
{}

QImage WordRange::copyAsPicture(QByteArray *pdf)
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        throw Failure(QStringLiteral("There is no clipboard to copy the picture to."));
    // The clipboard and the screens belong to the program's main thread. The densest screen
    // decides, so the picture is sharp wherever it is shown.
    const bool mainThread = QThread::currentThread() == application->thread();
    double ratio = 1.0;
    const auto readRatio = [&ratio, application] { ratio = application->devicePixelRatio(); };
    if (mainThread)
        readRatio();
    else
        QMetaObject::invokeMethod(application, readRatio, Qt::BlockingQueuedConnection);
    const QImage picture = mSession->picture(mDocument, ratio, pdf);
    const auto copy = [picture] {
        // A Wayland compositor without a seat refuses the clipboard, and Qt's Wayland plugin
        // then keeps the data it was handed for ever (a few megabytes a picture): it gets none.
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")) &&
            QInputDevice::seatNames().isEmpty())
            return;
        QGuiApplication::clipboard()->setImage(picture);
    };
    if (mainThread)
        copy();
    else
        QMetaObject::invokeMethod(application, copy, Qt::BlockingQueuedConnection);
    return picture;
}

QString WordRange::text() const
{
    return mSession->text(mDocument);
}

WordRange::WordRange(std::shared_ptr<WordSession> session, int document)
    : mSession(std::move(session)), mDocument(document)
{}

WordFind WordDocument::find()
{
    mSession->findSettings(mDocument); // fails for a closed document, as the others do
    return WordFind(mSession, mDocument);
}

WordRange WordDocument::range()
{
    mSession->findSettings(mDocument);
    return WordRange(mSession, mDocument);
}

void WordDocument::saveAs(const QString &fileName)
{
    mSession->saveAs(mDocument, fileName);
}

void WordDocument::close()
{
    mSession->close(mDocument, false);
}

WordDocument::WordDocument(std::shared_ptr<WordSession> session, int document)
    : mSession(std::move(session)), mDocument(document)
{}

namespace {

// An office started ahead of its create(), and what it was started with.
struct EarlyStart
{
    std::mutex mutex;
    std::optional<OfficeInstallation> installation;
    std::future<std::shared_ptr<WordSession>> session;
};

EarlyStart &earlyStart()
{
    static EarlyStart early;
    return early;
}

// Before any office is started: the spares are settled at the exit of a program that returns
// from main, once the office's runtime is up.
void settleSparesAtExit()
{
    RunningOffice::settleAtExitWith(&OfficeSpares::settle);
}

} // namespace

void WordApplication::startInBackground(const OfficeInstallation &installation)
{
    settleSparesAtExit();
    EarlyStart &early = earlyStart();
    std::lock_guard lock(early.mutex);
    if (early.installation)
        return;
    early.installation = installation;
    // The office the launcher started for this program, if it did, is taken over; otherwise one
    // is started by its own watchdog thread, which lives as long as the office, so that the
    // office's parent-death signal does not follow this short-lived thread.
    std::optional<OfficeHandOver> handOver = OfficeHandOver::take();
    early.session = std::async(std::launch::async, [installation, handOver] {
        return WordSession::start(installation, handOver);
    });
}

std::unique_ptr<WordApplication> WordApplication::create(const OfficeInstallation &installation)
{
    settleSparesAtExit();
    std::future<std::shared_ptr<WordSession>> started;
    std::optional<OfficeInstallation> keptOnQuit;
    {
        EarlyStart &early = earlyStart();
        std::lock_guard lock(early.mutex);
        if (early.installation && *early.installation == installation) {
            started = std::move(early.session);
            keptOnQuit = early.installation;
            early.installation.reset();
        }
    }
    // Taken over with its outcome: an office that could not be started fails here, as a
    // start made now would.
    const OfficeWaitTime::Waiting waiting;
    // From here until its quit, no office kept ready is started alongside.
    OfficeSpares::instance().beginUse();
    try {
        std::shared_ptr<WordSession> session;
        if (started.valid())
            session = started.get();
        else
            session = OfficeSpares::instance().takeOver(installation);
        if (!session)
            session = WordSession::start(installation);
        return std::unique_ptr<WordApplication>(
            new WordApplication(std::move(session), std::move(keptOnQuit)));
    } catch (...) {
        OfficeSpares::instance().endUse();
        throw;
    }
}

void WordApplication::whileWaiting(std::function<void()> hook)
{
    OfficeWaitHook::set(std::move(hook));
}

void WordApplication::keepSpares(const OfficeInstallation &installation,
                                 const QByteArray &warmUpDocument)
{
    settleSparesAtExit();
    OfficeSpares::instance().keep(installation, warmUpDocument, spareCount);
}

void WordApplication::startReplacements()
{
    OfficeSpares::instance().startReplacements();
}

void WordApplication::setSpareReplacing(SpareReplacing replacing)
{
    OfficeSpares::instance().setReplacing(
        replacing == SpareReplacing::AtTakeOver ? OfficeSpares::Replacing::AtTakeOver
        : replacing == SpareReplacing::Held     ? OfficeSpares::Replacing::Held
                                                : OfficeSpares::Replacing::AfterTheUses);
}

void WordApplication::dropSpares()
{
    OfficeSpares::instance().drop();
}

int WordApplication::readySpares()
{
    return OfficeSpares::instance().ready();
}

void WordApplication::waitUntilSettled()
{
    OfficeSpares::instance().waitUntilStarted();
    RunningOffice::waitForBackgroundQuits();
}

WordApplication::~WordApplication()
{
    // Documents still held keep the session object, not the office.
    quit();
}

WordSession &WordApplication::session() const
{
    if (!mSession)
        throw Failure(QStringLiteral("The word processor has been closed."));
    return *mSession;
}

WordDocument WordApplication::open(const QString &fileName, bool readOnly)
{
    // Once a document has been opened in it, the office is no longer as good as new.
    mKeptOnQuit.reset();
    return WordDocument(mSession, session().open(fileName, readOnly));
}

void WordApplication::setDisplayAlerts(bool)
{
    // The office runs headless and never shows an alert, so there is nothing to switch.
}

void WordApplication::closeActiveDocument(std::int16_t saveChanges)
{
    if (saveChanges != wdDoNotSaveChanges)
        throw Failure(QStringLiteral("The document can only be closed without saving it "
                                     "(SaveChanges %1 is not supported).")
                          .arg(saveChanges));
    WordSession &office = session();
    office.close(office.activeDocument(), true);
}

void WordApplication::quit()
{
    if (!mSession)
        return;
    // Either takes the session by value, which leaves mSession empty.
    if (mKeptOnQuit)
        OfficeSpares::instance().adopt(*mKeptOnQuit, std::move(mSession));
    else
        WordSession::quitInBackground(std::move(mSession));
    OfficeSpares::instance().endUse();
}

void WordApplication::endAllSessions()
{
    RunningOffice::endAll();
}

void WordApplication::endForGood()
{
    RunningOffice::endForGood();
}

std::chrono::nanoseconds WordApplication::timeInOffice()
{
    return OfficeWaitTime::total();
}

WordApplication::WordApplication(std::shared_ptr<WordSession> session,
                                 std::optional<OfficeInstallation> keptOnQuit)
    : mSession(std::move(session)), mKeptOnQuit(std::move(keptOnQuit))
{}
