#include "platform/office/bridge/UnoBridge.h"

#include "platform/office/bridge/UnoConnection.h"
#include "platform/office/bridge/UnoText.h"

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <cppuhelper/bootstrap.hxx>

#include <cstdlib>
#include <stdexcept>

using namespace css;

UnoBridge &UnoBridge::instance()
{
    // Never destroyed: tearing UNO down while the process exits is known to crash.
    static UnoBridge *const bridge = new UnoBridge;
    return *bridge;
}

void UnoBridge::prepare(const std::string &programDir)
{
    std::lock_guard lock(mMutex);
    if (mContext.is())
        return;
    // Without it, the in-process runtime finds no types when the office's Desktop is created.
    const std::string bootstrap = "vnd.sun.star.pathname:" + programDir + "/fundamentalrc";
    setenv("URE_BOOTSTRAP", bootstrap.c_str(), 1);
    try {
        mContext = cppu::defaultBootstrap_InitialComponentContext();
    } catch (const uno::Exception &error) {
        throw std::runtime_error(UnoText::fromUno(error.Message));
    }
}

std::unique_ptr<OfficeConnection> UnoBridge::connect(const std::string &pipeName)
{
    uno::Reference<uno::XComponentContext> context;
    {
        std::lock_guard lock(mMutex);
        context = mContext;
    }
    if (!context.is())
        throw std::runtime_error("The bridge to the word processor was not prepared.");
    std::lock_guard connecting(mConnectMutex);
    try {
        // A bridge of our own (rather than a URL resolver's) so that it can be disposed at once.
        const uno::Reference<connection::XConnection> connection =
            connection::Connector::create(context)->connect("pipe,name=" +
                                                            UnoText::toUno(pipeName));
        const uno::Reference<bridge::XBridge> bridge =
            bridge::BridgeFactory::create(context)->createBridge("", "urp", connection, nullptr);
        const uno::Reference<uno::XComponentContext> remote(
            bridge->getInstance("StarOffice.ComponentContext"), uno::UNO_QUERY_THROW);
        return std::make_unique<UnoConnection>(bridge, frame::Desktop::create(remote));
    } catch (const lang::DisposedException &error) {
        throw OfficeConnectionLost(UnoText::fromUno(error.Message));
    } catch (const uno::Exception &error) {
        throw std::runtime_error(UnoText::fromUno(error.Message));
    }
}
