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
    static constexpr int interfaceVersion = 2;
    // The library's one exported function: OfficeBridge *corvenna_office_bridge(int version),
    // which returns the process-wide bridge, or nullptr when version is not its own.
    static constexpr const char *entryPoint = "corvenna_office_bridge";
    using Entry = OfficeBridge *(*)(int version);

    // Readies this process's side of UNO from the office in programDir. Only the first call does
    // anything (it takes a while, so the caller overlaps it with the office's start).
    virtual void prepare(const std::string &programDir) = 0;
    // Connects to the office that accepts on the named pipe.
    virtual std::unique_ptr<OfficeConnection> connect(const std::string &pipeName) = 0;

protected:
    ~OfficeBridge() = default; // lives as long as the process
};
