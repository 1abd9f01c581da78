#include "platform/office/bridge/SocketConnection.h"

#include "platform/office/bridge/UnoTypes.h"

#include <com/sun/star/io/IOException.hpp>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

using namespace css;

namespace {

[[noreturn]] void raise(int error)
{
    throw io::IOException(rtl::OUString::createFromAscii(std::strerror(error)));
}

} // namespace

SocketConnection::SocketConnection(int fd) : mFd(fd) {}

SocketConnection::~SocketConnection()
{
    if (mFd >= 0)
        ::close(mFd);
}

sal_Int32 SocketConnection::read(uno::Sequence<sal_Int8> &bytes, sal_Int32 count)
{
    // The bridge asks for a whole message part: all of it, or less only at the end.
    if (count < 0)
        count = 0;
    if (bytes.getLength() != count)
        bytes.realloc(count);
    sal_Int8 *data = bytes.getArray();
    sal_Int32 got = 0;
    while (got < count && !mClosed) {
        const ssize_t read = ::recv(mFd, data + got, size_t(count - got), 0);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            raise(errno);
        if (read == 0)
            break;
        got += sal_Int32(read);
    }
    if (got < count)
        bytes.realloc(got);
    return got;
}

void SocketConnection::write(const uno::Sequence<sal_Int8> &bytes)
{
    const sal_Int8 *data = bytes.getConstArray();
    std::size_t left = std::size_t(bytes.getLength());
    while (left > 0) {
        if (mClosed)
            raise(EPIPE);
        // A peer that is gone is an error here, never a SIGPIPE for the whole program.
        const ssize_t written = ::send(mFd, data, left, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            raise(errno);
        data += written;
        left -= std::size_t(written);
    }
}

void SocketConnection::flush() {}

void SocketConnection::close()
{
    if (!mClosed.exchange(true))
        ::shutdown(mFd, SHUT_RDWR);
}

rtl::OUString SocketConnection::getDescription()
{
    return "socket";
}

void SocketConnection::makeTypes()
{
    makeEveryTypeOfThisFile();
    // The class's own description, made on its first use as well: one on no socket.
    const uno::Reference<connection::XConnection> none(new SocketConnection(-1));
    none->getDescription();
    uno::Reference<uno::XInterface>(none, uno::UNO_QUERY);
}
