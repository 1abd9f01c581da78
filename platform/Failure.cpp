#include "platform/Failure.h"

#include <cstring>

QString Failure::systemMessage(int errorNumber)
{
    char buffer[256];
    // GNU strerror_r returns the message, possibly not in buffer.
    return QString::fromLocal8Bit(strerror_r(errorNumber, buffer, sizeof buffer));
}

void Failure::raiseErrno(int errorNumber)
{
    throw Failure(systemMessage(errorNumber));
}
