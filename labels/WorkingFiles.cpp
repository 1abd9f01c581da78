/*
 * Builds the paths of a run's working files and puts the template in place. placeTemplate looks at
 * what stands at the usual name, then keeps it, replaces it or turns to a random name beside it. A
 * name is held before it is written and released when the write makes no file.
 */
#include "labels/WorkingFiles.h"

#include "core/FileRoutines.h"
#include "platform/Failure.h"
#include "platform/OwnFiles.h"
#include "platform/ProcessFolder.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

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

bool WorkingFiles::othersCannotWrite(const QString &folder)
{
    struct stat status
    {
    };
    // stat follows a link, so the folder it points to is judged. Mode 0755 passes, 0775 fails on
    // the group's write bit, and a failing stat gives false.
    return ::stat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString WorkingFiles::placeTemplate(const QByteArray &bytes)
{
    const QString folder = temporaryFolder();
    const QString path = templatePath();
    const QByteArray native = QFile::encodeName(path);
    // Written at path, or false when something stands there by now.
    const auto writeAt = [&](const QString &name) {
        OwnFiles::hold(name); // from here on it goes however the program ends
        try {
            if (FileRoutines::WriteBytesToNewFile(bytes, name))
                return true;
        } catch (...) {
            OwnFiles::release(name);
            throw;
        }
        OwnFiles::release(name); // someone else's
        return false;
    };

    struct stat status
    {
    };
    // lstat sees a link as itself, so it fails the regular-file test below and is removed, not its
    // target.
    if (::lstat(native.constData(), &status) != 0) {
        if (errno != ENOENT)
            Failure::raiseErrno(errno);
        if (writeAt(path))
            return path;
    } else if (S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
               othersCannotWrite(folder)) {
        OwnFiles::hold(path); // the run deletes it
        // ENOENT means the file went meanwhile, which serves as well; a folder cannot be unlinked
        // and leads to the loop below.
        return path;
    } else if ((::unlink(native.constData()) == 0 || errno == ENOENT) && writeAt(path)) {
        return path;
    }
    // The name is someone else's (another user's file in a shared folder, a folder): one of
    // this run's own.
    for (;;) {
        // Eight hex digits, zero-padded: 42 gives template-0000002a.dot. A taken name draws
        // another; an exception from the write ends the loop.
        const QString name =
            folder + QStringLiteral("/template-%1.dot")
                         .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        if (writeAt(name))
            return name;
    }
}
