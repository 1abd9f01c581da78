/*
 * Passes each request on to the implementation's virtual functions, with the application title
 * standing in for an empty message box title.
 */
#include "platform/Prompter.h"

int Prompter::messageBox(const QString &text, int style, const QString &title)
{
    return showMessage(text, style, title.isEmpty() ? mApplicationTitle : title);
}

QString Prompter::saveFileName(const QString &title, const QString &filter, const QString &fileName)
{
    return showSaveDialog(title, filter, fileName);
}
