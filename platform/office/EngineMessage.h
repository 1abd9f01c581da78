#pragma once

#include <QString>

// The office's exception messages end with the place in its own source that raised them
// (" at ./framework/source/loadenv/loadenv.cxx:189"), which means nothing to a user. The
// failure description keeps the message and drops that place.
namespace EngineMessage {

QString withoutSourceLocation(const QString &message);

} // namespace EngineMessage
