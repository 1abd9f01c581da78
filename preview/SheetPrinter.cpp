/*
 * The Choice filled in by choose steers send: an empty file name means the print queue, any other
 * the file; the QPrinter only carries the dialog's settings and is never painted on.
 */
#include "preview/SheetPrinter.h"

#include "platform/Failure.h"
#include "platform/PrintQueue.h"

#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>

std::optional<SheetPrinter::Choice> SheetPrinter::choose(QWidget *parent, const QString &printer)
{
    QPrinter device(QPrinter::HighResolution);
    device.setPrinterName(printer);
    device.setPageSize(QPageSize(QPageSize::Letter));
    device.setDocName(QStringLiteral("Corvenna"));
    QPrintDialog dialog(&device, parent);
    // This replaces the whole option set, so options not named here, such as page ranges, are off.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    Choice choice;
    choice.printer = device.printerName();
    choice.copies = device.copyCount();
    if (device.outputFormat() == QPrinter::PdfFormat)
        choice.file = device.outputFileName();
    return choice;
}

void SheetPrinter::send(const Choice &choice, const QByteArray &sheet, const QString &title,
                        const PrintQueue &queue)
{
    if (choice.file.isEmpty()) {
        queue.print(choice.printer, sheet, title, choice.copies);
        return;
    }
    if (sheet.isEmpty())
        throw Failure(QStringLiteral("There is no sheet to print."));
    // Whole or not at all, as every file the program writes.
    QSaveFile file(choice.file);
    // The first step to fail skips the rest; only commit replaces the target, so after a short
    // write an earlier file there stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(sheet) != sheet.size() || !file.commit())
        throw Failure(file.errorString());
}
