#pragma once

#include "platform/office/OfficeConnection.h"

#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XReplaceDescriptor.hpp>

#include <map>
#include <mutex>
#include <optional>

// A connection to one office over its own UNO bridge, and the documents opened through it.
// The office's desktop is reached on the first call that needs it: an office still setting
// itself up when it is connected to (it answers on its pipe before it has done) finishes that
// while nothing is asked of it.
class UnoConnection final : public OfficeConnection
{
public:
    UnoConnection(css::uno::Reference<css::bridge::XBridge> bridge,
                  css::uno::Reference<css::uno::XComponentContext> office);
    ~UnoConnection() override; // disposes the bridge, which ends any call still waiting

    int open(const std::string &url, bool readOnly) override;
    int replaceAll(int document, const ReplaceRequest &request) override;
    void storeTo(int document, const std::string &url, ExportFormat format) override;
    std::string text(int document) override;
    PageLayout pageLayout(int document) override;
    void close(int document, bool discardChanges) override;
    bool terminate() override;
    void ping() override;
    // Makes every UNO type this file's code uses (see UnoTypes.h).
    static void makeTypes();
    // Held while a connection is made or ended: one at a time in the whole process.
    static std::mutex &lifeMutex();

private:
    struct Document
    {
        // Its controllers stay locked while nothing needs the pages, so that each replacement
        // does not lay the document out again.
        css::uno::Reference<css::frame::XModel> model;
        bool locked = false;
        // Made once; its options are sent only when they change.
        css::uno::Reference<css::util::XReplaceDescriptor> descriptor;
        std::optional<ReplaceRequest> options;
    };

    Document &document(int handle);
    static void unlock(Document &document);
    css::frame::XDesktop2 &desktop();

    css::uno::Reference<css::bridge::XBridge> mBridge;
    css::uno::Reference<css::uno::XComponentContext> mOffice;
    css::uno::Reference<css::frame::XDesktop2> mDesktop; // once reached
    std::map<int, Document> mDocuments;
    int mNextHandle = 1;
};
