// When the offices kept ready that a press took over are started again, and what that costs the
// press. Turn about in each round, each press once both offices kept ready are up:
//   floor        nothing is started until the press is over: the press on offices kept ready
//                alone, the best it can do;
//   after        the program's way: they are started once the preview is on screen;
//   at take-over as they once were: each at once when the press takes its office over, so that
//                its start runs alongside the press's office work.
// After the first two kinds, a second press made at once after "< Back" (which finds the offices
// the first one left starting, or up). Prints each figure as `name: median ms (min, max, n)`,
// then the median (min, max) of the ratios of each press to the floor of its own round. Run it
// pinned to few cores (`taskset -c 0,1`) to see what a small machine makes of it.

#include "bench/support/Figures.h"
#include "bench/support/SilentPrompter.h"
#include "core/ProgramContext.h"
#include "platform/office/WordApplication.h"
#include "preview/Form2.h"
#include "shell/Form1.h"
#include "tests/support/TestContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <random>
#include <thread>

namespace {

using Replacing = WordApplication::SpareReplacing;

void printRatios(const char *name, const std::vector<double> &of, const std::vector<double> &to)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < of.size() && i < to.size(); ++i)
        ratios.push_back(of[i] / to[i]);
    if (ratios.empty())
        return;
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2.0;
    std::printf("%s: %.3f (%.3f, %.3f, %zu)\n", name, median, ratios.front(), ratios.back(), n);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config, temp;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("TEMP", temp.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 11;

    SilentPrompter prompter;
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    ProgramContext context = testContext(&prompter);
    context.random = [&] { return uniform(generator); };

    Form1 window(context);
    window.show();
    window.PushButton3_Click(); // the sample address
    auto *start = window.findChild<QPushButton *>(QStringLiteral("PushButton6"));

    // Both offices kept ready up and warmed, nothing starting or quitting.
    const auto waitForSpares = [] {
        WordApplication::setSpareReplacing(Replacing::AfterThePress);
        WordApplication::startReplacements();
        QElapsedTimer waited;
        waited.start();
        while (WordApplication::readySpares() < 2 && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        WordApplication::waitUntilSettled();
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the machine calms down
    };
    // From the click to the preview set up on screen.
    const auto timedPress = [&] {
        QElapsedTimer timer;
        timer.start();
        start->click();
        Form2 *preview = window.previewWindow();
        while (preview->viewport().firstActivate())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return timer.nsecsElapsed() / 1e6;
    };
    const auto back = [&] {
        window.previewWindow()->findChild<QPushButton *>(QStringLiteral("PushButton8"))->click();
    };

    std::vector<double> floor, after, atTakeOver, secondAfter, secondAtTakeOver;
    for (int run = 0; run <= runs; ++run) {
        // The order turns from round to round, so that none always comes first.
        const Replacing order[3][3] = {
            {Replacing::Held, Replacing::AfterThePress, Replacing::AtTakeOver},
            {Replacing::AfterThePress, Replacing::AtTakeOver, Replacing::Held},
            {Replacing::AtTakeOver, Replacing::Held, Replacing::AfterThePress}};
        for (const Replacing replacing : order[run % 3]) {
            waitForSpares();
            WordApplication::setSpareReplacing(replacing);
            const double first = timedPress();
            back();
            double second = 0;
            if (replacing != Replacing::Held)
                second = timedPress(); // at once after "< Back"
            if (run > 0) {             // the first round warms the caches
                if (replacing == Replacing::Held) {
                    floor.push_back(first);
                } else if (replacing == Replacing::AfterThePress) {
                    after.push_back(first);
                    secondAfter.push_back(second);
                } else {
                    atTakeOver.push_back(first);
                    secondAtTakeOver.push_back(second);
                }
            }
            if (replacing != Replacing::Held)
                back();
        }
    }
    printFigures("press, floor (nothing started until it is over)", floor);
    printFigures("press, replacements after it", after);
    printFigures("press, replacements at take-over", atTakeOver);
    printFigures("second press at once after < Back, replacements after the first", secondAfter);
    printFigures("second press at once after < Back, replacements at take-over", secondAtTakeOver);
    printRatios("press, replacements after it / floor", after, floor);
    printRatios("press, replacements at take-over / floor", atTakeOver, floor);
    printRatios("second press, replacements after / at take-over", secondAfter, secondAtTakeOver);
    WordApplication::dropSpares();
    WordApplication::waitUntilSettled();
    return prompter.boxes == 0 ? 0 : 1;
}
