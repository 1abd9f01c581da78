/*
 * Composes the failure text and shows it through the prompter; Guard calls show while handling an
 * exception, then carries on with its procedure.
 */
#include "core/ErrorReport.h"

#include "platform/BuildSettings.h"
#include "platform/Prompter.h"

QString ErrorReport::text(const QString &description, const QString &window,
                          const QString &procedure, int step)
{
    return description + QLatin1String("\r\n") + QLatin1String("in Tavrel2021/08/31.") + window +
           QLatin1Char('.') + procedure + QLatin1Char(' ') + QLatin1String("at line ") +
           QString::number(step) + QLatin1String("\r\r") +
           QLatin1String("Please email screenshot of this message to ") +
           QString::fromUtf8(BuildSettings::SupportAddress);
}

void ErrorReport::show(Prompter &prompter, const QString &description, const QString &window,
                       const QString &procedure, int step)
{
    prompter.messageBox(text(description, window, procedure, step), Prompter::StyleWarning,
                        QString::fromLatin1(Title));
}
