#pragma once

#include "platform/office/OfficeInstallation.h"

#include <QString>

// What the office tests share: the installation they drive, profiles kept in the build folder
// (so that test runs neither touch the user's nor set up new ones each time), and Word files
// made from RTF by the layer itself.
class OfficeTestSetup
{
public:
    // Points the profiles at the build folder; call before the first session.
    static void useTestProfiles();
    static QString profilesHome(); // what XDG_CACHE_HOME is set to
    static OfficeInstallation installation(int callTimeoutMs = 30000);
    // Copies a Word document, marking the copy as a template (the fDot bit of its file header);
    // false when the file is no Word document.
    static bool makeTemplate(const QString &documentPath, const QString &templatePath);
    static QByteArray contents(const QString &path);
};
