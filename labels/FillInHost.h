#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the label run needs of the window that starts it: the field texts, the pointer, and the
// hand-over to the preview. Kept as an interface so the run knows no window class.
class FillInHost
{
public:
    virtual ~FillInHost() = default;

    // Fields 1 to 6: name, street address, address 2, city, state, ZIP code.
    virtual QString fieldText(int number) const = 0;
    virtual void setPointerBusy(bool busy) = 0;
    // Makes the preview window if there is none yet, then gives it the picture file, what
    // every label on it says, line by line (a screen reader reads them out), and the sheet as
    // it prints (the PDF the picture was made from; empty when there is none).
    virtual void loadPreviewPicture(const QString &picturePath, const QStringList &labelLines,
                                    const QByteArray &printedSheet) = 0;
    virtual void setPreviewDocument(const QString &documentPath) = 0;
    virtual void showPreview() = 0;
    virtual void hideMainWindow() = 0;
};
