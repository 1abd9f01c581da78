#pragma once

#include <QString>

// Opens a web address with the desktop's handler for it, never through a shell.
namespace WebAddress {
void open(const QString &address);
}
