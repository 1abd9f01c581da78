#pragma once

#include "platform/office/OfficeConnection.h"

#include <memory>
#include <string>

// What our bridge library (libcorvenna_office.so) offers the program: the process's own side of
// UNO and connections to offices. The program finds it by dlopen, so that it never links the
// office's libraries; nothing but std types crosses this line.
class OfficeBridge
{
public:
    // Raised whenever this interface changes, so a stale library is refused instead of misused.
    static constexpr int interfaceVersion = 3;
    // The library's one exported function: OfficeBridge *corvenna_office_bridge(int version),
    // which returns the process-wide bridge, or nullptr when version is not its own.
    static constexpr const char *entryPoint = "corvenna_office_bridge";
    using Entry = OfficeBridge *(*)(int version);

    // Readies this process's side of UNO from the office in programDir. Only the first call does
    // anything (it takes a while, so the caller overlaps it with the office's start).
    virtual void prepare(const std::string &programDir) = 0;
    // Makes the UNO bridge to an office over socket, a connection to it that the caller made
    // (and checked to reach its own office); the descriptor is the connection's from here on,
    // closed with it, also when this fails.
    virtual std::unique_ptr<OfficeConnection> connect(int socket) = 0;

protected:
    ~OfficeBridge() = default; // lives as long as the process
};
