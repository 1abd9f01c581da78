#include "platform/office/OfficeInstallation.h"

#include "platform/BuildSettings.h"

OfficeInstallation OfficeInstallation::fromEnvironment(const QString &executableDir)
{
    OfficeInstallation installation;
    const QString programDir = qEnvironmentVariable("CORVENNA_OFFICE_PROGRAM");
    installation.programDir =
        programDir.isEmpty() ? QString::fromUtf8(BuildSettings::OfficeProgramDir) : programDir;
    installation.bridgeLibrary = executableDir + QStringLiteral("/libcorvenna_office.so");
    installation.pictureLibrary = executableDir + QStringLiteral("/libcorvenna_picture.so");
    bool valid = false;
    const int timeoutMs = qEnvironmentVariableIntValue("CORVENNA_OFFICE_TIMEOUT_MS", &valid);
    if (valid && timeoutMs > 0)
        installation.callTimeoutMs = timeoutMs;
    return installation;
}
