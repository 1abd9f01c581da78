#pragma once

#include <QString>
#include <utility>

class Prompter;

// Runs the numbered steps of one procedure. A step that throws is reported with the
// procedure's location and the step's number, and the procedure goes on with the next step:
// nothing is retried or undone. A test that throws counts as a test that held, so its true
// branch runs. A routine called from a step reports nothing itself; its failure surfaces
// here with the calling step's number, and the rest of that routine does not run.
class Guard
{
public:
    Guard(Prompter &prompter, QString window, QString procedure)
        : mPrompter(prompter), mWindow(std::move(window)), mProcedure(std::move(procedure))
    {}
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

    template <typename Action> void step(int number, Action &&action)
    {
        mStep = number;
        try {
            std::forward<Action>(action)();
        } catch (...) {
            reportCurrentFailure();
        }
    }

    template <typename Condition> bool test(int number, Condition &&condition)
    {
        mStep = number;
        try {
            return static_cast<bool>(std::forward<Condition>(condition)());
        } catch (...) {
            reportCurrentFailure();
            return true;
        }
    }

private:
    void reportCurrentFailure();

    Prompter &mPrompter;
    QString mWindow;
    QString mProcedure;
    int mStep = 0;
};
