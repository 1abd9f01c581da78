#include "platform/office/bridge/UnoBridge.h"

// The one symbol the program looks up; everything else in this library stays hidden.
extern "C" __attribute__((visibility("default"))) OfficeBridge *corvenna_office_bridge(int version)
{
    if (version != OfficeBridge::interfaceVersion)
        return nullptr;
    return &UnoBridge::instance();
}
