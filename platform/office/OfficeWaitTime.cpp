/*
 * Sums the lengths of finished Waiting scopes from all threads in one atomic counter, skipping
 * those that end while a Background lives on their thread.
 */
#include "platform/office/OfficeWaitTime.h"

#include <atomic>
#include <cstdint>

namespace {

std::atomic<std::int64_t> nanosecondsWaited{0};
thread_local bool inBackground = false;

} // namespace

std::chrono::nanoseconds OfficeWaitTime::total()
{
    return std::chrono::nanoseconds(nanosecondsWaited.load());
}

OfficeWaitTime::Waiting::~Waiting()
{
    if (inBackground)
        return;
    nanosecondsWaited += std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - mStart)
                             .count();
}

OfficeWaitTime::Background::Background() : mWas(inBackground)
{
    inBackground = true;
}

OfficeWaitTime::Background::~Background()
{
    // Back to the earlier value, not to false, so that a nested Background leaves the outer one in
    // force.
    inBackground = mWas;
}
