#include "labels/WorkingFiles.h"

#include "platform/ProcessFolder.h"

#include <QFile>

QString WorkingFiles::temporaryFolder()
{
    const QByteArray temp = qgetenv("TEMP");
    if (!temp.isEmpty())
        return QFile::decodeName(temp);
    return ProcessFolder::path();
}

QString WorkingFiles::templatePath()
{
    return temporaryFolder() + QStringLiteral("/template.dot");
}

QString WorkingFiles::documentPath(const QString &name)
{
    return temporaryFolder() + QLatin1Char('/') + name + QStringLiteral(".doc");
}

QString WorkingFiles::picturePath()
{
    return temporaryFolder() + QStringLiteral("/temp.bmp");
}
