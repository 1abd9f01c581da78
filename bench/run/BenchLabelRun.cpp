// The whole press of "Start Creating Template", from the click to the preview window shown
// with its picture, split into the time spent waiting on the office (its processes starting
// and stopping, and every call) and the rest (our own files, the picture, the windows). Each
// press is made as a user makes it, once the offices kept ready behind the main window are up.
// Then the memory of the program and its offices (PSS, summed): while it waits for a press,
// and the highest seen during one.

#include "bench/support/Figures.h"
#include "bench/support/Memory.h"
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

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config, temp;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("TEMP", temp.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;

    SilentPrompter prompter;
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // The build tree's office and program folder, as the tests have them.
    ProgramContext context = testContext(&prompter);
    context.random = [&] { return uniform(generator); };

    Form1 window(context);
    window.show();
    window.PushButton3_Click(); // the sample address
    auto *start = window.findChild<QPushButton *>(QStringLiteral("PushButton6"));

    // What the user gives the program between presses: time to bring its offices up.
    const auto waitForSpares = [] {
        QElapsedTimer waited;
        waited.start();
        while (WordApplication::readySpares() < 2 && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        WordApplication::waitUntilSettled();
    };
    const auto pressOnce = [&] {
        start->click();
        Form2 *preview = window.previewWindow();
        while (preview->viewport().firstActivate())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };

    std::vector<double> press, office, rest;
    for (int run = 0; run <= runs; ++run) {
        waitForSpares();
        const auto officeBefore = WordApplication::timeInOffice();
        QElapsedTimer timer;
        timer.start();
        start->click();
        Form2 *preview = window.previewWindow();
        while (preview->viewport().firstActivate())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double total = timer.nsecsElapsed() / 1e6;
        const double waiting = std::chrono::duration<double, std::milli>(
                                   WordApplication::timeInOffice() - officeBefore)
                                   .count();
        if (run > 0) { // the first press warms the caches
            press.push_back(total);
            office.push_back(waiting);
            rest.push_back(total - waiting);
        }
        preview->findChild<QPushButton *>(QStringLiteral("PushButton8"))->click();
    }
    printFigures("press", press);
    printFigures("press, waiting on the office", office);
    printFigures("press, the rest", rest);

    // Memory, in presses of their own so that the sampling does not slow the timed ones.
    std::vector<double> waiting, peak;
    for (int run = 0; run < 3; ++run) {
        waitForSpares();
        int offices = 0;
        waiting.push_back(Memory::programAndOffices(&offices));
        if (run == 0)
            std::printf("offices kept while waiting: %d; program alone: %.1f MB\n", offices,
                        Memory::pssMegabytes(getpid()));
        std::atomic<bool> pressing{true};
        double highest = 0;
        std::thread sampler([&] {
            while (pressing) {
                highest = std::max(highest, Memory::programAndOffices());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        pressOnce();
        pressing = false;
        sampler.join();
        peak.push_back(highest);
        window.previewWindow()->findChild<QPushButton *>(QStringLiteral("PushButton8"))->click();
    }
    const auto megabytes = [](const char *name, std::vector<double> values) {
        std::sort(values.begin(), values.end());
        std::printf("%s: %.1f MB (%.1f, %.1f, %zu)\n", name, values[values.size() / 2],
                    values.front(), values.back(), values.size());
    };
    megabytes("PSS while waiting for a press, program and offices", waiting);
    megabytes("PSS at the peak of a press, program and offices", peak);
    std::fflush(stdout);
    WordApplication::dropSpares();
    WordApplication::waitUntilSettled();
    return prompter.boxes == 0 ? 0 : 1;
}
