// Printing the sheet from the preview against saving it, on a CUPS server of the benchmark's
// own (a cups-pdf queue whose output is thrown away): Ctrl+P's whole print (the dialog opened
// with the default printer chosen, Print pressed, the sheet sent and taken by the server) and
// its sending alone, against the save of "Save Results To Word File" (the save dialog answered
// at once, the document copied), turn about, one press's document for all of them. The
// printer's own time (the server's filters) runs after each print and is not in the figures.

#include "bench/support/Figures.h"
#include "core/ProgramContext.h"
#include "platform/PrintQueue.h"
#include "platform/Prompter.h"
#include "preview/Form2.h"
#include "shell/Form1.h"
#include "tests/support/PrintServer.h"
#include "tests/support/TestContext.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

// Answers every box with OK and every save dialog with the next target; counts the error
// reports, which would mean the figures measure something else.
class AnsweringPrompter : public Prompter
{
public:
    QString target;
    int reports = 0;

protected:
    int showMessage(const QString &text, int style, const QString &) override
    {
        if (style == StyleWarning) {
            ++reports;
            std::fprintf(stderr, "report: %s\n", qPrintable(text));
        }
        return AnswerOk;
    }
    QString showSaveDialog(const QString &, const QString &, const QString &) override
    {
        return target;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config, temp, home, saved;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("TEMP", temp.path().toLocal8Bit());
    qputenv("HOME", home.path().toLocal8Bit());
    if (const QString reason = PrintServer::cannotRun(); !reason.isEmpty()) {
        std::fprintf(stderr, "no print server: %s\n", qPrintable(reason));
        return 0;
    }
    PrintServer server;
    if (!server.start() || !server.addPdfQueue(QStringLiteral("bench"), QStringLiteral("A4"), true,
                                               QStringLiteral("file:/dev/null"))) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 1;
    }
    qputenv("CUPS_SERVER", QFile::encodeName(server.socket()));
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;

    AnsweringPrompter prompter;
    ProgramContext context = testContext(&prompter);
    Form1 window(context);
    window.show();
    window.PushButton3_Click(); // the sample address
    window.PushButton6_Click();
    Form2 *preview = window.previewWindow();
    if (!preview || preview->printedSheet().isEmpty() || prompter.reports) {
        std::fprintf(stderr, "the press made no sheet\n");
        return 1;
    }

    // Presses Print as soon as the dialog is up.
    QTimer answer;
    answer.setInterval(0);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });

    const PrintQueue queue;
    std::vector<double> prints, sends, saves, ratios;
    QElapsedTimer clock;
    for (int run = 0; run < runs; ++run) {
        prompter.target = saved.filePath(QStringLiteral("sheet-%1.doc").arg(run));
        clock.start();
        preview->PushButton6_Click();
        const double save = clock.nsecsElapsed() / 1e6;
        saves.push_back(save);

        answer.start();
        clock.start();
        preview->PrintSheet();
        const double print = clock.nsecsElapsed() / 1e6;
        prints.push_back(print);
        ratios.push_back(print / save);

        clock.start();
        queue.print(QStringLiteral("bench"), preview->printedSheet(), QStringLiteral("bench"), 1);
        sends.push_back(clock.nsecsElapsed() / 1e6);
        // The server's filters take their turn between runs, not during the next one.
        while (PrintQueue::jobsWatched() > 0)
            QThread::msleep(20);
    }
    printFigures("save (dialog answered, document copied)", saves);
    printFigures("print (Ctrl+P: dialog up, Print pressed, sheet taken by the server)", prints);
    printFigures("print, the sending alone", sends);
    std::sort(ratios.begin(), ratios.end());
    std::printf("print / save, same run: median %.2f (min %.2f, max %.2f, n %zu)\n",
                ratios[ratios.size() / 2], ratios.front(), ratios.back(), ratios.size());
    preview->PushButton8_Click();
    return prompter.reports ? 1 : 0;
}
