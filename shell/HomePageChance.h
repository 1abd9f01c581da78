#pragma once

#include <functional>

// On about one start in a hundred, opens the maker's home page in the user's browser.
namespace HomePageChance {

// draw gives a number in [0, 1); k = whole part of draw * 100, plus 1; the page opens when k is 7.
void run(const std::function<double()> &draw);

} // namespace HomePageChance
