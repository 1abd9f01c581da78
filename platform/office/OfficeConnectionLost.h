#pragma once

#include <stdexcept>

// Thrown by the bridge library when the connection broke during a call: the office went away.
// Seen on both sides of the library's boundary, hence the default visibility.
class __attribute__((visibility("default"))) OfficeConnectionLost : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
