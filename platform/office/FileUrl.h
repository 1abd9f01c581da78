#pragma once

#include <QString>

#include <string>

// File URLs as the office wants them: absolute, UTF-8, every reserved character escaped.
class FileUrl
{
public:
    static std::string fromPath(const QString &path);
};
