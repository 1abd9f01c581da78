#pragma once

#include <memory>

class WordSession;

// Ends the offices that were asked to quit, one after the other, on a thread of its own, so that
// nobody waits for an office to write its profile and go. The program's way out (endAll) still
// kills whatever is left here at once.
class OfficeReaper
{
public:
    static void quit(std::shared_ptr<WordSession> session);
    // Waits until every office handed over so far has gone (tests, benchmarks, the exit of a
    // program that returns from main).
    static void waitUntilIdle();
};
