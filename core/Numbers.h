#pragma once

#include "platform/Failure.h"

#include <cmath>
#include <cstdint>
#include <limits>

// The program's conversions from floating point to whole numbers, and from twips to pixels.
namespace Numbers {

// To the nearest whole number, halves to the even neighbour (10.5 -> 10, 11.5 -> 12).
inline double roundHalfEven(double value)
{
    const double nearest = std::round(value);
    if (std::fabs(value - std::trunc(value)) == 0.5)
        return 2.0 * std::round(value / 2.0);
    return nearest;
}

// Rounded as above into an integer of the given width; a value that does not fit is a
// failure ("Overflow"), never a silent wrap.
template <typename Integer> Integer roundTo(double value)
{
    const double rounded = roundHalfEven(value);
    if (!(rounded >= std::numeric_limits<Integer>::min() &&
          rounded <= std::numeric_limits<Integer>::max()))
        throw Failure(QStringLiteral("Overflow"));
    return static_cast<Integer>(rounded);
}
inline std::int32_t toInt32(double value)
{
    return roundTo<std::int32_t>(value);
}
inline std::int16_t toInt16(double value)
{
    return roundTo<std::int16_t>(value);
}

// Twips are the windows' unit of length: 15 to a pixel at 96 dots per inch.
inline constexpr std::int32_t TwipsPerPixel = 15;

// A position or length in twips as whole pixels, halves to even (as every conversion here).
inline int pixelsFromTwips(double twips)
{
    return static_cast<int>(roundHalfEven(twips / TwipsPerPixel));
}

// The whole part, rounded down.
inline std::int32_t wholePart(double value)
{
    return roundTo<std::int32_t>(std::floor(value));
}

} // namespace Numbers
