/*
 * Derives the library paths from the executable's folder and takes the office folder and time
 * limit from the environment.
 */
#include "platform/office/OfficeInstallation.h"

#include "platform/office/OfficeProgramFolder.h"

#include <QFile>

OfficeInstallation OfficeInstallation::fromEnvironment(const QString &executableDir)
{
    OfficeInstallation installation;
    installation.programDir = QFile::decodeName(officeProgramFolder());
    installation.bridgeLibrary = executableDir + QStringLiteral("/libcorvenna_office.so");
    installation.pictureLibrary = executableDir + QStringLiteral("/libcorvenna_picture.so");
    bool valid = false;
    const int timeoutMs = qEnvironmentVariableIntValue("CORVENNA_OFFICE_TIMEOUT_MS", &valid);
    // Unset, non-numeric, zero or negative values keep the default: "0" or "abc" leaves 30000.
    if (valid && timeoutMs > 0)
        installation.callTimeoutMs = timeoutMs;
    return installation;
}
