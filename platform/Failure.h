#pragma once

#include <QString>
#include <stdexcept>

// A step that could not be done. Every failure in the program is a C++ exception whose what()
// is the description shown to the user (UTF-8); this type adds a QString constructor and the
// operating system's own wording for errno values.
class Failure : public std::runtime_error
{
public:
    explicit Failure(const QString &description) : std::runtime_error(description.toStdString()) {}

    QString description() const { return QString::fromUtf8(what()); }

    // The system's text for an errno value, e.g. "Permission denied".
    static QString systemMessage(int errorNumber);
    [[noreturn]] static void raiseErrno(int errorNumber);
};
