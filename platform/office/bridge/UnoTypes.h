#pragma once

// Every UNO type the bridge library uses. The generated headers keep each type's description in
// a static of their own in every source file that includes them, made on first use; two threads
// that first use one at once (offices warming side by side) race to make it. Each source file of
// the bridge that uses UNO types includes this and makes them all once, from UnoBridge::prepare,
// before any connection exists.

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XTypeProvider.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/uno/XWeak.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/util/XReplaceDescriptor.hpp>
#include <com/sun/star/util/XReplaceable.hpp>
#include <cppu/unotype.hxx>

namespace {

[[maybe_unused]] void makeEveryTypeOfThisFile()
{
    cppu::UnoType<css::beans::PropertyValue>::get();
    cppu::UnoType<css::uno::Sequence<css::beans::PropertyValue>>::get();
    cppu::UnoType<css::beans::XPropertySet>::get();
    cppu::UnoType<css::bridge::XBridge>::get();
    cppu::UnoType<css::connection::XConnection>::get();
    cppu::UnoType<css::io::IOException>::get();
    cppu::UnoType<css::lang::XTypeProvider>::get();
    cppu::UnoType<css::uno::XWeak>::get();
    cppu::UnoType<css::container::XEnumeration>::get();
    cppu::UnoType<css::container::XEnumerationAccess>::get();
    cppu::UnoType<css::container::XNameAccess>::get();
    cppu::UnoType<css::frame::XDesktop2>::get();
    cppu::UnoType<css::frame::XModel>::get();
    cppu::UnoType<css::frame::XStorable>::get();
    cppu::UnoType<css::lang::DisposedException>::get();
    cppu::UnoType<css::lang::XComponent>::get();
    cppu::UnoType<css::style::XStyleFamiliesSupplier>::get();
    cppu::UnoType<css::table::XCell>::get();
    cppu::UnoType<css::text::XText>::get();
    cppu::UnoType<css::text::XTextDocument>::get();
    cppu::UnoType<css::text::XTextRange>::get();
    cppu::UnoType<css::text::XTextTable>::get();
    cppu::UnoType<css::uno::XComponentContext>::get();
    cppu::UnoType<css::util::XCloseable>::get();
    cppu::UnoType<css::util::XModifiable>::get();
    cppu::UnoType<css::util::XReplaceable>::get();
    cppu::UnoType<css::util::XReplaceDescriptor>::get();
}

} // namespace
