#pragma once

#include <com/sun/star/connection/XConnection.hpp>
#include <cppuhelper/implbase1.hxx>

#include <atomic>

// The UNO bridge's connection over a socket that the program connected itself (to a path only
// it knows how to reach, and checked to be its own office at the other end): the bridge reads
// and writes the office's messages through it. Closing shuts the socket down, which wakes the
// bridge's reader; the descriptor itself is closed only with the last reference.
class SocketConnection final : public cppu::WeakImplHelper1<css::connection::XConnection>
{
public:
    explicit SocketConnection(int fd); // takes the descriptor over
    ~SocketConnection() override;

    sal_Int32 read(css::uno::Sequence<sal_Int8> &bytes, sal_Int32 count) override;
    void write(const css::uno::Sequence<sal_Int8> &bytes) override;
    void flush() override;
    void close() override;
    rtl::OUString getDescription() override;
    // Makes every UNO type this file's code uses (see UnoTypes.h), and this class's own.
    static void makeTypes();

private:
    const int mFd;
    std::atomic<bool> mClosed{false};
};
