#pragma once

#include "platform/office/OfficeBridge.h"

#include <com/sun/star/uno/XComponentContext.hpp>

#include <mutex>

// The process's own UNO side: one component context, bootstrapped on first use, through which
// connections to offices are made.
class UnoBridge final : public OfficeBridge
{
public:
    static UnoBridge &instance();

    void prepare(const std::string &programDir) override;
    std::unique_ptr<OfficeConnection> connect(int socket) override;

private:
    UnoBridge() = default;
    ~UnoBridge() = default;

    std::mutex mMutex;
    css::uno::Reference<css::uno::XComponentContext> mContext;
};
