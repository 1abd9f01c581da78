#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// While it lives, this process's locale variables (LANG, LANGUAGE and every LC_ one) are exactly
// the given settings ("NAME=value"), all others unset; the offices started meanwhile inherit
// them. The variables are put back as they were when it goes.
class LocaleEnvironment
{
public:
    explicit LocaleEnvironment(const QStringList &settings);
    ~LocaleEnvironment();
    LocaleEnvironment(const LocaleEnvironment &) = delete;
    LocaleEnvironment &operator=(const LocaleEnvironment &) = delete;

private:
    QMap<QString, QByteArray> mBefore; // the variables that were set, with their values
};
