#include "platform/office/bridge/UnoBridge.h"

#include "platform/office/bridge/SocketConnection.h"
#include "platform/office/bridge/UnoConnection.h"
#include "platform/office/bridge/UnoText.h"
#include "platform/office/bridge/UnoTypes.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/util/XReplaceDescriptor.hpp>
#include <com/sun/star/util/XReplaceable.hpp>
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
    // The generated headers make each type's description on its first use, and two threads
    // using one at once for the first time (offices started side by side) both make it. So
    // every type the connections use is made here, once, before any connection exists, in
    // each source file that uses them (each keeps its own copy of the headers' statics).
    makeEveryTypeOfThisFile();
    UnoConnection::makeTypes();
    SocketConnection::makeTypes();
}

std::unique_ptr<OfficeConnection> UnoBridge::connect(int socket)
{
    // Ours from here on, whatever happens.
    const uno::Reference<connection::XConnection> connection(new SocketConnection(socket));
    uno::Reference<uno::XComponentContext> context;
    {
        std::lock_guard lock(mMutex);
        context = mContext;
    }
    if (!context.is())
        throw std::runtime_error("The bridge to the word processor was not prepared.");
    std::lock_guard connecting(UnoConnection::lifeMutex());
    try {
        // A bridge of our own (rather than a URL resolver's) so that it can be disposed at once,
        // over the connection that the program made and checked.
        const uno::Reference<bridge::XBridge> bridge =
            bridge::BridgeFactory::create(context)->createBridge("", "urp", connection, nullptr);
        const uno::Reference<uno::XComponentContext> remote(
            bridge->getInstance("StarOffice.ComponentContext"), uno::UNO_QUERY_THROW);
        return std::make_unique<UnoConnection>(bridge, remote);
    } catch (const lang::DisposedException &error) {
        throw OfficeConnectionLost(UnoText::fromUno(error.Message));
    } catch (const uno::Exception &error) {
        throw std::runtime_error(UnoText::fromUno(error.Message));
    }
}
