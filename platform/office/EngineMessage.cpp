#include "platform/office/EngineMessage.h"

#include <QRegularExpression>

namespace EngineMessage {

QString withoutSourceLocation(const QString &message)
{
    // " at " + a path (at least one folder) + ":" + a line number, at the very end; an
    // exception passed on with its cause can carry more than one.
    static const QRegularExpression location(QStringLiteral(" at \\S*/\\S*:\\d+$"));
    QString text = message.trimmed();
    for (;;) {
        const QRegularExpressionMatch match = location.match(text);
        if (!match.hasMatch() || match.capturedStart() == 0)
            return text;
        text = text.left(match.capturedStart()).trimmed();
    }
}

} // namespace EngineMessage
