#include "labels/DocumentSnapshot.h"

#include "core/Guard.h"
#include "core/ProgramContext.h"
#include "labels/Required.h"
#include "labels/WorkingFiles.h"
#include "platform/Failure.h"
#include "platform/OwnFiles.h"
#include "platform/office/WordApplication.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>

#include <optional>

namespace {

QImage readSystemClipboard()
{
    return QGuiApplication::clipboard()->image();
}

} // namespace

DocumentSnapshot::DocumentSnapshot(ProgramContext &context)
    : mContext(context), mReader(readSystemClipboard)
{}

QImage DocumentSnapshot::GetClipboardPicture(int format)
{
    Q_UNUSED(format); // 0: any picture the clipboard holds; nothing else is ever asked for
    QImage picture;
    for (int tries = 0; tries < MaximumReads && picture.isNull(); ++tries) {
        try {
            picture = mReader();
        } catch (...) {
            picture = QImage(); // a read that fails is simply tried again
        }
    }
    return picture;
}

void DocumentSnapshot::SaveDocAsJPG(const QString &path)
{
    Guard guard(*mContext.prompter, QStringLiteral("Form1"), QStringLiteral("SaveDocAsJPG"));
    std::unique_ptr<WordApplication> word;
    std::optional<WordDocument> document;
    auto needWord = [&]() -> WordApplication & { return required(word, NoWordProcessor); };
    auto needDocument = [&]() -> WordDocument & { return required(document, NoDocument); };
    QImage copied;
    mPrintedSheet.clear(); // an earlier run's sheet never passes for this one's

    guard.step(116, [&] { word = WordApplication::create(mContext.office); });
    guard.step(118, [&] { document = needWord().open(path); });
    guard.step(120, [&] {
        // Whatever picture the clipboard held before must not pass for this document's when
        // the copy fails.
        QGuiApplication::clipboard()->clear();
        copied = needDocument().range().copyAsPicture(&mPrintedSheet);
    });
    guard.step(122, [&] {
        // The clipboard is read back as it always was (a busy one is retried), but what is
        // saved is the picture this copy made: where the desktop refused the copy (a Wayland
        // compositor without a seat does), or something else holds the clipboard by now, the
        // clipboard's picture is not this run's, and where it is, it is the same picture.
        GetClipboardPicture(0);
        const QImage &picture = copied;
        if (picture.isNull())
            throw Failure(QStringLiteral("There is no picture of the document to save."));
        // Written beside its final name and renamed over it, so an earlier picture is replaced
        // whole or not at all. A bitmap has no device-pixel ratio: the resolution that the copy
        // gave the picture carries it to the preview (PictureResolution).
        const QString path = WorkingFiles::picturePath();
        OwnFiles::hold(path); // until the run deletes it, however the program ends
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw Failure(file.errorString());
        // A picture of the user's address, for the user's eyes alone, before a byte of it.
        if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw Failure(file.errorString());
        QImageWriter writer(&file, "BMP");
        if (!writer.write(picture))
            throw Failure(writer.errorString());
        if (!file.commit())
            throw Failure(file.errorString());
    });
    guard.step(124, [&] { needWord().closeActiveDocument(wdDoNotSaveChanges); });
    guard.step(126, [&] { needWord().quit(); });
}
