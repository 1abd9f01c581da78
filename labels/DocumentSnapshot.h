#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

struct ProgramContext;

// Turns a filled document into the preview picture: a second word-processor instance puts a
// picture of the sheet's body on the clipboard, and that picture (read back from there, or as
// the copy made it where the desktop refuses the clipboard) is saved as a Windows bitmap in the
// temporary folder, its resolution telling the preview the device-pixel ratio it was made for.
// The document on disk is left as it was.
class DocumentSnapshot
{
public:
    using ClipboardReader = std::function<QImage()>;
    static constexpr int MaximumReads = 1000;

    explicit DocumentSnapshot(ProgramContext &context);

    // The steps are guarded; the procedure never fails towards its caller.
    void SaveDocAsJPG(const QString &path);

    // Reads the clipboard as a picture up to MaximumReads times, one right after the other,
    // and returns the first picture read, or a null image when every read failed. Format 0
    // takes whatever picture the clipboard holds.
    QImage GetClipboardPicture(int format);

    // The sheet as it prints: the PDF that the last SaveDocAsJPG made its picture from (the
    // pages at their true size, the text as text), held in memory; empty when it made none.
    const QByteArray &printedSheet() const { return mPrintedSheet; }

    // Tests replace the clipboard read.
    void setClipboardReader(ClipboardReader reader) { mReader = std::move(reader); }

private:
    ProgramContext &mContext;
    ClipboardReader mReader;
    QByteArray mPrintedSheet;
};
