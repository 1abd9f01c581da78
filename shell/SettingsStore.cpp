#include "shell/SettingsStore.h"

namespace {
const QString Section = QStringLiteral("Corvenna");
}

SettingsStore::SettingsStore()
    : mSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quellmark"))
{
    // An absent key reads as empty: never from a system-wide file, whose text would then be
    // written into the user's own file by the field's change handler.
    mSettings.setFallbacksEnabled(false);
}

QString SettingsStore::value(const QString &key) const
{
    return mSettings.value(Section + QLatin1Char('/') + key).toString();
}

void SettingsStore::setValue(const QString &key, const QString &text)
{
    mSettings.setValue(Section + QLatin1Char('/') + key, text);
    // QSettings writes through a temporary file and a rename, so a failed write leaves the old
    // file whole; there is nothing the user could do about it mid-keystroke, so no report.
    mSettings.sync();
}
