/*
 * Turns a request into a modal Qt dialog over the active window, and its outcome back into the
 * answer codes or a path. Both dialogs live on the stack and block in exec(), so they need a
 * QApplication and its GUI thread. The two static helpers prepare what is shown from copies of the
 * caller's strings.
 */
#include "platform/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

QString QtPrompter::displayText(const QString &text)
{
    QString shown = text;
    // CR LF goes first: with bare CRs replaced before it, each CR LF would become two line breaks.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

QStringList QtPrompter::nameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Takes the parts at even places: "A|*.a|B|*.b" gives A and B. A last part without a partner
    // is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i];
    return filters;
}

int QtPrompter::showMessage(const QString &text, int style, const QString &title)
{
    QMessageBox box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(displayText(text));
    // The low four bits choose the buttons and the next four the icon, so 52 (4 + 48) is Yes and
    // No with the warning icon.
    if ((style & 0x0F) == StyleYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    if ((style & 0xF0) == StyleWarning)
        box.setIcon(QMessageBox::Warning);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return AnswerYes;
    // Escape ends here too, since Qt takes the only button with the No role as the escape button.
    case QMessageBox::No:
        return AnswerNo;
    default:
        return AnswerOk;
    }
}

QString QtPrompter::showSaveDialog(const QString &title, const QString &filter,
                                   const QString &fileName)
{
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setObjectName(QStringLiteral("saveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(nameFilters(filter));
    dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}
