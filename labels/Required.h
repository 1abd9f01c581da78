#pragma once

#include "platform/Failure.h"

#include <memory>
#include <optional>

// An object that an earlier step was to make. When that step failed, every step that needs
// the object fails in turn with its own report, as the steps of a run are meant to.
template <typename T> T &required(const std::unique_ptr<T> &held, const char *missing)
{
    if (!held)
        throw Failure(QString::fromLatin1(missing));
    return *held;
}

template <typename T> T &required(std::optional<T> &held, const char *missing)
{
    if (!held)
        throw Failure(QString::fromLatin1(missing));
    return *held;
}

inline constexpr char NoWordProcessor[] = "The word processor is not running.";
inline constexpr char NoDocument[] = "The document is not open.";
