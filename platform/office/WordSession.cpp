#include "platform/office/WordSession.h"

#include "platform/OwnFiles.h"
#include "platform/PrivateFolder.h"
#include "platform/ProcessFolder.h"
#include "platform/office/DocumentPicture.h"
#include "platform/office/OfficeConnection.h"
#include "platform/office/OfficeWaitHook.h"
#include "platform/office/OfficeWaitTime.h"
#include "platform/office/RunningOffice.h"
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
#include <optional>
#include <type_traits>

std::shared_ptr<WordSession> WordSession::start(const OfficeInstallation &installation,
                                                std::optional<OfficeHandOver> handOver)
{
    // Not counted as waiting here: a start may run in the background. Whoever waits for it
    // counts it (WordApplication::create).
    return std::shared_ptr<WordSession>(
        new WordSession(RunningOffice::start(installation, std::move(handOver))));
}

WordSession::WordSession(std::shared_ptr<RunningOffice> office) : mOffice(std::move(office)) {}

// Its office goes with its last owner: here, or on the thread of the quits in the background.
WordSession::~WordSession() = default;

template <typename Function> auto WordSession::call(const QString &failureText, Function &&function)
{
    const OfficeWaitTime::Waiting waiting;
    std::lock_guard lock(mOffice->useMutex());
    mOffice->requireRunning();
    ArmedWatchdog armed(mOffice->watchdog(), mOffice->bound());
    try {
        using Result = decltype(function(mOffice->connection()));
        if constexpr (std::is_void_v<Result>) {
            OfficeWaitHook::runLettingEndThrough([&] { function(mOffice->connection()); });
        } else {
            std::optional<Result> result;
            OfficeWaitHook::runLettingEndThrough(
                [&] { result.emplace(function(mOffice->connection())); });
            return std::move(*result);
        }
    } catch (const Failure &) {
        throw;
    } catch (const std::exception &error) {
        throw mOffice->failure(failureText, error);
    }
}

void WordSession::requireOpen(int document) const
{
    if (std::find(mOpenDocuments.begin(), mOpenDocuments.end(), document) == mOpenDocuments.end())
        throw Failure(QStringLiteral("The document has been closed."));
}

int WordSession::open(const QString &fileName, bool readOnly)
{
    const std::string url = mOffice->urlOf(fileName);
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
    std::lock_guard lock(mOffice->useMutex());
    if (mOpenDocuments.empty())
        throw Failure(QStringLiteral("No document is open."));
    return mOpenDocuments.back();
}

FindSettings &WordSession::findSettings(int document)
{
    std::lock_guard lock(mOffice->useMutex());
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
    const std::string url = mOffice->urlOf(written);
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

QImage WordSession::picture(int document, double devicePixelRatio, QByteArray *pdf)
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
    const QString pdfFile = folder.filePath(QStringLiteral("document.pdf"));
    const std::string url = mOffice->urlOf(pdfFile);
    PageLayout layout;
    call(QStringLiteral("The picture of the document could not be made."),
         [&](OfficeConnection &connection) {
             requireOpen(document);
             layout = connection.pageLayout(document);
             connection.storeTo(document, url, ExportFormat::Pdf);
         });
    QImage picture = DocumentPicture::fromPdf(pdfFile, layout, devicePixelRatio,
                                              mOffice->installation().pictureLibrary);
    if (pdf) {
        // Kept in memory, not on disk: it is what prints.
        QFile file(pdfFile);
        if (!file.open(QIODevice::ReadOnly))
            throw Failure(QStringLiteral("The PDF of the document could not be read: %1")
                              .arg(file.errorString()));
        *pdf = file.readAll();
    }
    return picture;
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

void WordSession::warmUp(const QByteArray &document)
{
    if (document.isEmpty())
        return;
    // In the profile, which this session alone uses: the user's folders stay untouched.
    const QString path = mOffice->profileDirectory() + QStringLiteral("/warm-up.dot");
    {
        const PrivateFolder::Writing writing; // the profile may be in the private folder
        writing.require();
        QFile existing(path);
        const bool same = existing.open(QIODevice::ReadOnly) && existing.readAll() == document;
        existing.close();
        if (!same) {
            QSaveFile copy(path);
            if (!copy.open(QIODevice::WriteOnly) || copy.write(document) != document.size() ||
                !copy.commit())
                throw Failure(QStringLiteral("The document to warm the word processor up with "
                                             "could not be written: %1")
                                  .arg(copy.errorString()));
        }
    }
    // What a press asks of an office, once, on a copy: each part of the office loads on its
    // first use (Writer, the Word import and export, the page layout and the PDF export).
    const int opened = open(path, true);
    const auto scratch = [&](const char *name) {
        return mOffice->profileDirectory() + QStringLiteral("/tmp/") + QLatin1String(name);
    };
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(scratch("warm-up.doc"));
        QFile::remove(scratch("warm-up.pdf"));
    });
    findSettings(opened).text = QStringLiteral("Customer Name");
    findSettings(opened).replacementText = QStringLiteral("Customer Name");
    replaceAll(opened);
    saveAs(opened, scratch("warm-up.doc"));
    const std::string pdf = mOffice->urlOf(scratch("warm-up.pdf"));
    call(QStringLiteral("The picture of the document could not be made."),
         [&](OfficeConnection &connection) { connection.storeTo(opened, pdf, ExportFormat::Pdf); });
    close(opened, true);
}

void WordSession::quit() noexcept
{
    mOffice->quit();
    std::lock_guard lock(mOffice->useMutex());
    mOpenDocuments.clear();
    mFindSettings.clear();
}

void WordSession::quitInBackground(std::shared_ptr<WordSession> session) noexcept
{
    if (!session)
        return;
    {
        // Its documents go at once, as its office does for its callers.
        std::lock_guard lock(session->mOffice->useMutex());
        session->mOpenDocuments.clear();
        session->mFindSettings.clear();
    }
    RunningOffice::quitInBackground(session->mOffice);
}
