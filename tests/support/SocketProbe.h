#pragma once

#include <QString>

// Whether something accepts connections on the Unix socket at path, as the office's own check
// for a running instance asks: a socket file nobody listens on any more refuses them.
bool listenedOn(const QString &path);
