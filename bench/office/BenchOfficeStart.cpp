#include "bench/support/Figures.h"
#include "platform/office/RunningOffice.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

// One office started as the program starts its own (same installation, same profile slots
// under XDG_CACHE_HOME), timed from its process's start to listening on its pipe: the reference
// the start-up benchmark divides the program's start-up by. Each start is quit again before
// the next. Prints "office start to listening: median ms (min, max, n)", then the same of the
// whole start as the program waits for it, with the connection made ("office start and
// connection").
int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1;
    const OfficeInstallation installation =
        OfficeInstallation::fromEnvironment(QStringLiteral(CORVENNA_BUILD_DIR));
    try {
        std::vector<double> timings;
        std::vector<double> wholeStarts;
        for (int run = 0; run < runs; ++run) {
            const auto began = std::chrono::steady_clock::now();
            const auto office = RunningOffice::start(installation);
            wholeStarts.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                    .count());
            timings.push_back(double(office->startToListening().count()) / 1e6);
            office->quit();
        }
        printFigures("office start to listening", timings);
        printFigures("office start and connection", wholeStarts);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_office_start: %s\n", error.what());
        return 1;
    }
    return 0;
}
