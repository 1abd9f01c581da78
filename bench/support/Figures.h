#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

// Prints "name: median ms (min, max, n)" for a set of timings in milliseconds.
inline void printFigures(const char *name, std::vector<double> timings)
{
    if (timings.empty())
        return;
    std::sort(timings.begin(), timings.end());
    const size_t n = timings.size();
    const double median = n % 2 ? timings[n / 2] : (timings[n / 2 - 1] + timings[n / 2]) / 2.0;
    std::printf("%s: %.3f ms (%.3f, %.3f, %zu)\n", name, median, timings.front(), timings.back(),
                n);
    std::fflush(stdout);
}
