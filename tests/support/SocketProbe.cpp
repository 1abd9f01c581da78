#include "tests/support/SocketProbe.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

bool listenedOn(const QString &path)
{
    // A path longer than an address takes (an office's own /tmp in a deep profile folder) is
    // reached through a descriptor of its folder.
    const QFileInfo socket(path);
    const int folder =
        ::open(QFile::encodeName(socket.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    const QByteArray name =
        "/proc/self/fd/" + QByteArray::number(folder) + "/" + QFile::encodeName(socket.fileName());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    bool accepted = false;
    if (std::size_t(name.size()) < sizeof address.sun_path) {
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()) + 1);
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (probe >= 0) {
            accepted =
                ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
            ::close(probe);
        }
    }
    ::close(folder);
    return accepted;
}
