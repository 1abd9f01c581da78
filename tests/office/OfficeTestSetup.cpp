/*
 * Sets up the profile folder and installation for office tests, and turns Word documents into
 * templates. The profile folder takes effect through XDG_CACHE_HOME, which applies to the whole
 * process. A template is made by patching one byte of the document in memory, writing the copy and
 * reading it back.
 */
#include "tests/office/OfficeTestSetup.h"

#include "tests/support/CompoundFile.h"
#include "tests/support/OtherUser.h"

#include <QFile>

void OfficeTestSetup::useTestProfiles()
{
    qputenv("XDG_CACHE_HOME", profilesHome().toLocal8Bit());
}

QString OfficeTestSetup::profilesHome()
{
    // Never root's profiles among the user's.
    const QString own = OtherUser::rootCaseFolder();
    return own.isEmpty() ? QStringLiteral(CORVENNA_BUILD_DIR "/tests/office-profiles")
                         : own + QStringLiteral("/office-profiles");
}

OfficeInstallation OfficeTestSetup::installation(int callTimeoutMs)
{
    OfficeInstallation installation =
        OfficeInstallation::fromEnvironment(QStringLiteral(CORVENNA_BUILD_DIR));
    installation.callTimeoutMs = callTimeoutMs;
    return installation;
}

bool OfficeTestSetup::makeTemplate(const QString &documentPath, const QString &templatePath)
{
    QByteArray bytes = contents(documentPath);
    const std::optional<bool> isTemplate = CompoundFile::isWordTemplate(bytes);
    // Tests for a missing value, not for false: false is an ordinary document, the usual input.
    if (!isTemplate)
        return false;
    // The stream starts a sector of its own: find that sector by the stream's first bytes.
    const QByteArray header = CompoundFile(bytes).stream(QStringLiteral("WordDocument")).left(64);
    // Steps by whole 512-byte sectors, starting past the file's own header; the bound keeps each
    // comparison a full 64 bytes.
    for (qsizetype offset = 512; offset + 64 <= bytes.size(); offset += 512) {
        if (bytes.mid(offset, 64) == header) {
            // The OR sets the lowest bit and keeps the other flags in that byte: 0x10 becomes
            // 0x11.
            bytes[offset + 0x0A] = char(bytes[offset + 0x0A] | 0x01);
            QFile output(templatePath);
            if (!output.open(QIODevice::WriteOnly) || output.write(bytes) != bytes.size())
                return false;
            output.close();
            return CompoundFile::isWordTemplate(contents(templatePath)) == true;
        }
    }
    return false;
}

QByteArray OfficeTestSetup::contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
