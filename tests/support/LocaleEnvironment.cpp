/*
 * Swaps the process's locale variables for a given set: the constructor saves and clears the
 * listed names before applying the settings, and the destructor restores them from the saved map.
 */
#include "tests/support/LocaleEnvironment.h"

#include <QtGlobal>

namespace {

const QStringList localeVariables{
    "LANG",        "LANGUAGE",    "LC_ALL",       "LC_CTYPE",       "LC_COLLATE",
    "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC",   "LC_TIME",        "LC_PAPER",
    "LC_NAME",     "LC_ADDRESS",  "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

} // namespace

LocaleEnvironment::LocaleEnvironment(const QStringList &settings)
{
    for (const QString &name : localeVariables) {
        // A variable set to an empty value is saved too, which keeps it distinct from an unset one
        // when restoring.
        if (qEnvironmentVariableIsSet(qPrintable(name)))
            mBefore.insert(name, qgetenv(qPrintable(name)));
        qunsetenv(qPrintable(name));
    }
    for (const QString &setting : settings)
        qputenv(qPrintable(setting.section(QLatin1Char('='), 0, 0)),
                setting.section(QLatin1Char('='), 1).toLocal8Bit());
}

LocaleEnvironment::~LocaleEnvironment()
{
    for (const QString &name : localeVariables) {
        if (mBefore.contains(name))
            qputenv(qPrintable(name), mBefore.value(name));
        else
            qunsetenv(qPrintable(name));
    }
}
