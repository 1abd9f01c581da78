#pragma once

#include <QString>

// Where the office and our bridge library are, and how long one call may take before the
// session's office is stopped. Read once at start-up; tests build their own.
struct OfficeInstallation
{
    QString programDir;     // the office's program folder, holding soffice.bin
    QString bridgeLibrary;  // our libcorvenna_office.so, beside the executable
    QString pictureLibrary; // our libcorvenna_picture.so, beside the executable
    int callTimeoutMs = 30000;

    // From the environment: CORVENNA_OFFICE_PROGRAM overrides the built-in office folder,
    // CORVENNA_OFFICE_TIMEOUT_MS the bound on one call.
    static OfficeInstallation fromEnvironment(const QString &executableDir);

    friend bool operator==(const OfficeInstallation &, const OfficeInstallation &) = default;
};
