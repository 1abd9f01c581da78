/*
 * Maps one draw to 1..100 and acts on one value.
 */
#include "shell/HomePageChance.h"

#include "platform/BuildSettings.h"
#include "platform/WebAddress.h"

#include <QString>

#include <cmath>

namespace HomePageChance {

void run(const std::function<double()> &draw)
{
    // A draw of 0.065 gives floor(6.5) + 1 = 7.
    const int k = static_cast<int>(std::floor(draw() * 100.0)) + 1;
    if (k == 7)
        WebAddress::open(QString::fromUtf8(BuildSettings::HomePageAddress));
}

} // namespace HomePageChance
