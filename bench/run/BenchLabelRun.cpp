// The whole press of "Start Creating Template", from the click to the preview window shown
// with its picture, split into the time spent waiting on the office (its processes starting
// and stopping, and every call) and the rest (our own files, the picture, the windows).

#include "bench/support/Figures.h"
#include "bench/support/SilentPrompter.h"
#include "core/ProgramContext.h"
#include "platform/office/WordApplication.h"
#include "preview/Form2.h"
#include "shell/Form1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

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
    ProgramContext context;
    context.programFolder = QStringLiteral(CORVENNA_BUILD_DIR);
    context.prompter = &prompter;
    context.office = OfficeInstallation::fromEnvironment(QStringLiteral(CORVENNA_BUILD_DIR));
    context.random = [&] { return uniform(generator); };
    context.endProgram = [] {};

    Form1 window(context);
    window.show();
    const QStringList address{
        "Nell Brackwater", "27 Fallow Lane", "Suite 201", "Greywick", "NH", "04172"};
    for (int number = 1; number <= 6; ++number)
        window.field(number)->setText(address[number - 1]);
    auto *start = window.findChild<QPushButton *>(QStringLiteral("PushButton6"));

    std::vector<double> press, office, rest;
    for (int run = 0; run <= runs; ++run) {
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
    return prompter.boxes == 0 ? 0 : 1;
}
