#include "platform/SessionBus.h"

#include <QByteArray>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char AddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";

// The bus that libdbus connects to when the variable is unset or empty, before it thinks of
// starting one: a socket `bus` of the user's own in XDG_RUNTIME_DIR, the same checks it makes.
bool userBusIsThere()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return false;
    struct stat status;
    const QByteArray socket = runtime + "/bus";
    return ::lstat(socket.constData(), &status) == 0 && status.st_uid == ::getuid() &&
           S_ISSOCK(status.st_mode);
}

} // namespace

void SessionBus::startNoneForUs()
{
    if (!qEnvironmentVariableIsEmpty(AddressVariable) || userBusIsThere())
        return;
    qputenv(AddressVariable, "disabled:");
}
