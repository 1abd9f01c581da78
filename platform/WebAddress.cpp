#include "platform/WebAddress.h"

#include "platform/Failure.h"

#include <QDesktopServices>
#include <QUrl>

namespace WebAddress {

void open(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        throw Failure(QStringLiteral("Not a web address: %1").arg(address));
    // The result is not read: no browser is no failure of ours, as with any desktop link.
    QDesktopServices::openUrl(url);
}

} // namespace WebAddress
