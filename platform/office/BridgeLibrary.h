#pragma once

#include <QString>

class OfficeBridge;

// Loads our bridge library (once per process; it is never unloaded, as the UNO runtime does not
// survive that) and hands out its bridge. Every problem is a Failure, never a loader error.
class BridgeLibrary
{
public:
    // The office's UNO runtime is taken from programDir when it is there, so that the bridge
    // talks the office's own version.
    static OfficeBridge &load(const QString &libraryPath, const QString &programDir);
};
