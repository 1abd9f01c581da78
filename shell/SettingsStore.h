#pragma once

#include <QSettings>
#include <QString>

// The per-user store of the six field texts: application "Quellmark", section "Corvenna".
// Every write reaches the disk before it returns, so a program killed right after a keystroke
// loses nothing. A store that cannot be read or written never stops the program.
class SettingsStore
{
public:
    SettingsStore();

    // The stored text, or the empty text when the key is absent.
    QString value(const QString &key) const;
    void setValue(const QString &key, const QString &text);

    QString fileName() const { return mSettings.fileName(); }

private:
    mutable QSettings mSettings;
};
