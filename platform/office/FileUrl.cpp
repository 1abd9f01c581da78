#include "platform/office/FileUrl.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

std::string FileUrl::fromPath(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // toEncoded escapes '#', '%', '?', spaces and non-ASCII, so the office reads back this path;
    // '$' too, since the office expands "$name" in a setting given on its command line (its
    // profile's URL) as one of its own variables.
    return QUrl::fromLocalFile(absolute).toEncoded().replace('$', "%24").toStdString();
}
