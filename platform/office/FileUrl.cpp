#include "platform/office/FileUrl.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

std::string FileUrl::fromPath(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // toEncoded escapes '#', '%', '?', spaces and non-ASCII, so the office reads back this path.
    return QUrl::fromLocalFile(absolute).toEncoded().toStdString();
}
