#pragma once

#include "platform/BuildSettings.h"

#include <cstdlib>

// The office's program/ folder, holding soffice.bin: CORVENNA_OFFICE_PROGRAM when set, else the
// one the program was built for. Needs no Qt: the program's first stage asks it too.
inline const char *officeProgramFolder()
{
    const char *given = std::getenv("CORVENNA_OFFICE_PROGRAM");
    return given && *given ? given : BuildSettings::OfficeProgramDir;
}
