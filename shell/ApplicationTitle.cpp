#include "shell/ApplicationTitle.h"

namespace ApplicationTitle {

QString fromProductName(const QString &productName)
{
    QString title = productName;
    do {
        const qsizetype space = title.lastIndexOf(QLatin1Char(' '));
        if (space < 0)
            break; // no word left to drop: keep what there is
        title.truncate(space);
    } while (title.size() > 40);
    return title;
}

} // namespace ApplicationTitle
