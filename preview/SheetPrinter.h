#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class PrintQueue;
class QWidget;

// The sheet on paper. The desktop's print dialog (Qt's own, over CUPS) opens with the default
// printer chosen and asks which printer and how many copies; what goes out is the office's PDF
// of the document the preview shows, at its true size (see PrintQueue). The dialog offers no
// page size, range or layout: the sheet is one US Letter page, printed as it is. "Print to
// File" writes that same PDF.
class SheetPrinter
{
public:
    struct Choice
    {
        QString printer;
        int copies = 1;
        QString file; // "Print to File": the PDF goes there instead
    };

    // Shows the dialog over parent, printer chosen; no choice when it is cancelled.
    static std::optional<Choice> choose(QWidget *parent, const QString &printer);

    // Sends the sheet where the choice says; throws a Failure when that cannot be done.
    static void send(const Choice &choice, const QByteArray &sheet, const QString &title,
                     const PrintQueue &queue);
};
