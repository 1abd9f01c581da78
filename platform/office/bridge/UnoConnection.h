#pragma once

#include "OfficeConnection.h"

#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>

#include <map>

// A connection to one office over its own UNO bridge, and the documents opened through it.
class UnoConnection final : public OfficeConnection
{
public:
    UnoConnection(css::uno::Reference<css::bridge::XBridge> bridge,
                  css::uno::Reference<css::frame::XDesktop2> desktop);
    ~UnoConnection() override; // disposes the bridge, which ends any call still waiting

    int open(const std::string &url, bool readOnly) override;
    int replaceAll(int document, const ReplaceRequest &request) override;
    void storeTo(int document, const std::string &url, const std::string &filter) override;
    std::string text(int document) override;
    void close(int document, bool discardChanges) override;
    void terminate() override;

private:
    css::uno::Reference<css::lang::XComponent> document(int handle) const;

    css::uno::Reference<css::bridge::XBridge> mBridge;
    css::uno::Reference<css::frame::XDesktop2> mDesktop;
    std::map<int, css::uno::Reference<css::lang::XComponent>> mDocuments;
    int mNextHandle = 1;
};
