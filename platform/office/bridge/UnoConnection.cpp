/*
 * Drives one office through UNO: text documents are opened hidden, edited, read, measured,
 * exported and closed, and the caller knows each by an integer handle. A document call runs inside
 * guarded(), finds its entry with document() and queries the model for the interface that the step
 * needs. Controllers are locked from open() on, with Document::locked recording it, and are
 * released for PDF export, closing and termination. The mutex from lifeMutex() covers the ending
 * of a connection here, not the calls made during its life.
 */
#include "platform/office/bridge/UnoConnection.h"

#include "platform/office/bridge/UnoText.h"
#include "platform/office/bridge/UnoTypes.h"

#include <rtl/ustrbuf.hxx>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <com/sun/star/util/XReplaceable.hpp>

#include <stdexcept>
#include <utility>
#include <vector>

using namespace css;

namespace {

// Every UNO exception leaves this library as a std::runtime_error with the office's message.
template <typename Function> auto guarded(Function &&function) -> decltype(function())
{
    // DisposedException derives from uno::Exception, so it has to be caught first, or a lost
    // connection would look like an ordinary failure. Exceptions that are not UNO's, such as the
    // one document() throws for an unknown handle, pass through unchanged.
    try {
        return function();
    } catch (const lang::DisposedException &error) {
        // What the bridge throws when the office's end of the pipe closes.
        throw OfficeConnectionLost(UnoText::fromUno(error.Message));
    } catch (const uno::Exception &error) {
        throw std::runtime_error(UnoText::fromUno(error.Message));
    }
}

// The name must be plain ASCII, as createFromAscii does no decoding.
beans::PropertyValue property(const char *name, const uno::Any &value)
{
    beans::PropertyValue result;
    result.Name = rtl::OUString::createFromAscii(name);
    result.Value = value;
    return result;
}

// The office's export filter for each format we write.
const char *filterName(ExportFormat format)
{
    // There is no default case, so a compiler that checks switches can point out a format added
    // without a filter; a value outside the enumeration falls through to the throw.
    switch (format) {
    case ExportFormat::Word97:
        return "MS Word 97";
    case ExportFormat::Pdf:
        return "writer_pdf_Export";
    }
    throw std::invalid_argument("unknown export format");
}

uno::Sequence<beans::PropertyValue> sequence(const std::vector<beans::PropertyValue> &values)
{
    return uno::Sequence<beans::PropertyValue>(values.data(),
                                               static_cast<sal_Int32>(values.size()));
}

// Passing true to close() hands ownership to whoever vetoes the closing, who then has to close the
// document later; the veto itself still arrives here as an exception. A model without XCloseable
// can only be disposed. Members of UnoConnection must write ::close, because their own close()
// hides this one.
void close(const uno::Reference<frame::XModel> &model)
{
    const uno::Reference<util::XCloseable> closeable(model, uno::UNO_QUERY);
    if (closeable.is())
        closeable->close(true);
    else
        model->dispose();
}

} // namespace

UnoConnection::UnoConnection(uno::Reference<bridge::XBridge> bridge,
                             uno::Reference<uno::XComponentContext> office)
    : mBridge(std::move(bridge)), mOffice(std::move(office))
{}

frame::XDesktop2 &UnoConnection::desktop()
{
    // Desktop::create calls into the office, so this belongs inside guarded(). The returned
    // reference is good for as long as mDesktop holds the object.
    if (!mDesktop.is())
        mDesktop = frame::Desktop::create(mOffice);
    return *mDesktop;
}

std::mutex &UnoConnection::lifeMutex()
{
    static std::mutex mutex;
    return mutex;
}

UnoConnection::~UnoConnection()
{
    // The office's runtime keeps state of its own for all bridges (their thread pool), made with
    // the first and torn down with the last; a bridge made on one thread while another is
    // disposed on another races on it.
    const std::lock_guard life(lifeMutex());
    // The proxies are released while the bridge still works, since letting go of a remote object
    // sends a message over it. Documents are only let go of here, not closed in the office.
    mDocuments.clear();
    mDesktop.clear();
    mOffice.clear();
    try {
        const uno::Reference<lang::XComponent> bridge(mBridge, uno::UNO_QUERY);
        if (bridge.is())
            bridge->dispose();
    } catch (const uno::Exception &) {
        // A bridge that is already gone needs no disposing.
    }
}

int UnoConnection::open(const std::string &url, bool readOnly)
{
    return guarded([&] {
        std::vector<beans::PropertyValue> arguments{
            property("Hidden", uno::Any(true)),
            property("MacroExecutionMode", uno::Any(document::MacroExecMode::NEVER_EXECUTE)),
            property("UpdateDocMode", uno::Any(document::UpdateDocMode::NO_UPDATE)),
            // A template opens as itself rather than as a new document made from it.
            property("AsTemplate", uno::Any(false)),
        };
        if (readOnly)
            arguments.push_back(property("ReadOnly", uno::Any(true)));
        // UNO_QUERY yields an empty reference both when nothing was loaded and when the component
        // is no model, so one check covers the two.
        const uno::Reference<frame::XModel> model(
            desktop().loadComponentFromURL(UnoText::toUno(url), "_blank", 0, sequence(arguments)),
            uno::UNO_QUERY);
        if (!model.is())
            throw std::runtime_error("");
        // Other kinds of document, a spreadsheet for example, also load as models. They are closed
        // here, as no handle exists yet through which the caller could do it.
        if (!uno::Reference<text::XTextDocument>(model, uno::UNO_QUERY).is()) {
            ::close(model);
            throw std::runtime_error("The file is not a text document.");
        }
        // Locked before the entry is stored, so the true in Document matches the model. Handles
        // count up from 1 and are not reused: after opening 1 and 2 and closing 1, the next is 3.
        // A rejected file uses up no number.
        model->lockControllers();
        const int handle = mNextHandle++;
        mDocuments.emplace(handle, Document{model, true, nullptr, std::nullopt});
        return handle;
    });
}

int UnoConnection::replaceAll(int handle, const ReplaceRequest &request)
{
    return guarded([&] {
        Document &open = document(handle);
        const uno::Reference<util::XReplaceable> replaceable(open.model, uno::UNO_QUERY_THROW);
        // Each property set below is a round trip to the office. The first replacement in a
        // document sends all five options; a later one with the same options sends just the two
        // strings.
        if (!open.descriptor.is())
            open.descriptor = replaceable->createReplaceDescriptor();
        open.descriptor->setSearchString(UnoText::toUno(request.searchText));
        open.descriptor->setReplaceString(UnoText::toUno(request.replacementText));
        if (!open.options || !open.options->sameOptions(request)) {
            const uno::Reference<beans::XPropertySet> options(open.descriptor,
                                                              uno::UNO_QUERY_THROW);
            options->setPropertyValue("SearchCaseSensitive", uno::Any(request.caseSensitive));
            options->setPropertyValue("SearchWords", uno::Any(request.wholeWords));
            options->setPropertyValue("SearchRegularExpression",
                                      uno::Any(request.regularExpression));
            options->setPropertyValue("SearchSimilarity", uno::Any(request.similarity));
            options->setPropertyValue("SearchBackwards", uno::Any(request.backwards));
            // Recorded after the last option has been set, so a send that failed halfway is not
            // remembered as done.
            open.options = request;
        }
        // The descriptor is converted through its base class pointer, which needs no query to the
        // office. The result is the number of replacements made.
        return static_cast<int>(replaceable->replaceAll(
            uno::Reference<util::XSearchDescriptor>(open.descriptor.get())));
    });
}

void UnoConnection::storeTo(int handle, const std::string &url, ExportFormat format)
{
    guarded([&] {
        // Any format other than Word97 counts as needing pages, so one added later is laid out
        // unless it is exempted here.
        Document &open = document(handle);
        // A Word file is written from the text alone; a PDF needs the pages laid out.
        const bool needsPages = format != ExportFormat::Word97;
        if (needsPages)
            unlock(open);
        // storeToURL writes a copy: the document keeps its own location, unlike with storeAsURL.
        const uno::Reference<frame::XStorable> storable(open.model, uno::UNO_QUERY_THROW);
        storable->storeToURL(
            UnoText::toUno(url),
            sequence({property("FilterName",
                               uno::Any(rtl::OUString::createFromAscii(filterName(format)))),
                      property("Overwrite", uno::Any(true))}));
        if (needsPages) {
            // Lock calls are counted by the model, so this one balances the unlock above, and the
            // flag has to follow it for the next unlock() to work.
            open.model->lockControllers();
            open.locked = true;
        }
    });
}

std::string UnoConnection::text(int handle)
{
    return guarded([&] {
        const uno::Reference<text::XTextDocument> textDocument(document(handle).model,
                                                               uno::UNO_QUERY_THROW);
        // Enumerating the body gives its paragraphs and tables in document order; headers, footers
        // and footnotes are separate texts and do not appear. A paragraph "A" followed by a table
        // with the cells "b" and "c" gives "A\nb\nc\n".
        const uno::Reference<container::XEnumerationAccess> body(textDocument->getText(),
                                                                 uno::UNO_QUERY_THROW);
        rtl::OUStringBuffer result;
        const uno::Reference<container::XEnumeration> parts = body->createEnumeration();
        while (parts->hasMoreElements()) {
            const uno::Any part = parts->nextElement();
            const uno::Reference<text::XTextTable> table(part, uno::UNO_QUERY);
            if (table.is()) {
                for (const rtl::OUString &name : table->getCellNames()) {
                    const uno::Reference<text::XText> cell(table->getCellByName(name),
                                                           uno::UNO_QUERY_THROW);
                    result.append(cell->getString() + "\n");
                }
                continue;
            }
            // A part that is neither a table nor a text range is passed over.
            const uno::Reference<text::XTextRange> paragraph(part, uno::UNO_QUERY);
            if (paragraph.is())
                result.append(paragraph->getString() + "\n");
        }
        return UnoText::fromUno(result.makeStringAndClear());
    });
}

PageLayout UnoConnection::pageLayout(int handle)
{
    return guarded([&] {
        const uno::Reference<frame::XModel> &model = document(handle).model;
        const uno::Reference<text::XTextDocument> textDocument(model, uno::UNO_QUERY_THROW);
        const uno::Reference<text::XText> text = textDocument->getText();
        // A new text cursor stands at the start of the text, so the style found is that of the
        // first page; later pages may use another. Only style properties are read, so the
        // controllers can stay locked.
        const uno::Reference<beans::XPropertySet> start(text->createTextCursor(),
                                                        uno::UNO_QUERY_THROW);
        rtl::OUString styleName;
        start->getPropertyValue("PageStyleName") >>= styleName;
        const uno::Reference<style::XStyleFamiliesSupplier> families(model, uno::UNO_QUERY_THROW);
        const uno::Reference<container::XNameAccess> pageStyles(
            families->getStyleFamilies()->getByName("PageStyles"), uno::UNO_QUERY_THROW);
        const uno::Reference<beans::XPropertySet> style(pageStyles->getByName(styleName),
                                                        uno::UNO_QUERY_THROW);
        const auto number = [&](const char *name) {
            // The extraction leaves value untouched when the property holds no fitting number,
            // which then gives 0. The office measures in hundredths of a millimetre: a page 210 mm
            // wide gives about 21000.
            sal_Int32 value = 0;
            style->getPropertyValue(rtl::OUString::createFromAscii(name)) >>= value;
            return int(value);
        };
        PageLayout layout;
        layout.width = number("Width");
        layout.height = number("Height");
        layout.leftMargin = number("LeftMargin");
        layout.rightMargin = number("RightMargin");
        layout.topMargin = number("TopMargin");
        layout.bottomMargin = number("BottomMargin");
        return layout;
    });
}

void UnoConnection::close(int handle, bool discardChanges)
{
    guarded([&] {
        Document &open = document(handle);
        unlock(open); // the lock must not outlive the document
        // Without discardChanges nothing is saved either; storing is up to the caller beforehand.
        if (discardChanges) {
            const uno::Reference<util::XModifiable> modifiable(open.model, uno::UNO_QUERY);
            if (modifiable.is())
                modifiable->setModified(false);
        }
        ::close(open.model);
        // Erased last, because open refers into the map, and because a close that throws then
        // leaves the handle known.
        mDocuments.erase(handle);
    });
}

bool UnoConnection::terminate()
{
    return guarded([&] {
        // Locks are released while the models are still held. After the clear the old handles are
        // unknown, even if the office answers that it will not terminate.
        for (auto &[handle, open] : mDocuments)
            unlock(open);
        mDocuments.clear();
        // Caught here, before guarded() can turn it into OfficeConnectionLost: for this call a
        // vanished office is success.
        try {
            return bool(desktop().terminate());
        } catch (const lang::DisposedException &) {
            return true; // the office went away before it could answer: as asked
        }
    });
}

void UnoConnection::ping()
{
    // The component is ignored; what counts is that the office answers. If it has gone, the caller
    // gets OfficeConnectionLost.
    guarded([&] { desktop().getCurrentComponent(); });
}

UnoConnection::Document &UnoConnection::document(int handle)
{
    // The reference returned stays valid while other documents are opened or closed, as map
    // entries do not move.
    const auto found = mDocuments.find(handle);
    if (found == mDocuments.end())
        throw std::runtime_error("The document is not open.");
    return found->second;
}

void UnoConnection::unlock(Document &document)
{
    // The flag makes a second call harmless, so callers need not know whether the document is
    // locked.
    if (document.locked) {
        document.model->unlockControllers();
        document.locked = false;
    }
}

void UnoConnection::makeTypes()
{
    // The function sits in an unnamed namespace, so each source file has its own copy; called from
    // here, it fills the statics of this one.
    makeEveryTypeOfThisFile();
}
