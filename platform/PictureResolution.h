#pragma once

#include <algorithm>
#include <cmath>

// How the preview picture file says how dense it is. A bitmap file has no device-pixel ratio,
// only a resolution; the picture file records 96 dots per inch for each unit of the ratio it
// was rendered at (192 for a picture made for a screen at twice the density), so the preview
// knows how many of its pixels make one screen pixel and keeps its logical size.
namespace PictureResolution {

// One screen pixel at 96 dots per inch, in dots per metre.
inline constexpr double ScreenDotsPerMetre = 96.0 / 0.0254;

inline int dotsPerMetreFor(double devicePixelRatio)
{
    return int(std::lround(ScreenDotsPerMetre * devicePixelRatio));
}

// To the hundredth, as device-pixel ratios go; a file of 96 dpi or less (or none) counts as 1.
inline double ratioFromDotsPerMetre(int dotsPerMetre)
{
    const double ratio = std::round(100.0 * dotsPerMetre / ScreenDotsPerMetre) / 100.0;
    return std::max(1.0, ratio);
}

} // namespace PictureResolution
