// Corvenna: one address typed into six fields becomes a sheet of 30 identical mailing labels
// (US Letter, 3 across and 10 down) as a Word document. The main window (shell/) keeps the
// fields; the label run (labels/) has the word processor fill the built-in template and
// renders a picture of it; the preview window (preview/) shows that picture and saves the
// document where the user wants it. The word processor is LibreOffice, reached through
// platform/office/, which gives every use a private office process of its own and ends it after;
// those offices are started ahead, while the user types.

#include "core/ProgramContext.h"
#include "core/SignalRelay.h"
#include "platform/BuildSettings.h"
#include "platform/OwnFiles.h"
#include "platform/PrivateFolder.h"
#include "platform/ProcessFolder.h"
#include "platform/QtPrompter.h"
#include "platform/SessionBus.h"
#include "platform/office/WordApplication.h"
#include "shell/Form1.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTime>

#include <cstdio>
#include <random>
#include <unistd.h>

int main(int, char **argv)
{
    // Before any thread starts or Qt reads the environment: without a session bus, none may be
    // started for us or for the offices, which inherit the environment.
    SessionBus::startNoneForUs();
    // Caught before any thread starts, so that none of them takes one of these signals the
    // default way (which would end the program without its clean-up).
    const bool signalsCaught = SignalRelay::catchEndSignals();
    // What a program of this user that was killed left in the private folder.
    ProcessFolder::removeLeftOvers();

    // Qt takes the first thread that asks for its thread data as its main thread: this one, before
    // the start-up check's office is started on another (which would otherwise win now and then,
    // and leave the windows deaf to the mouse).
    QThread::currentThread();

    // The start-up check's office comes up while Qt and the main window are being made.
    const QString programFolder =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
    const OfficeInstallation office = OfficeInstallation::fromEnvironment(programFolder);
    WordApplication::startInBackground(office);

    // The program takes no arguments, and Qt is given none of those it was started with
    // (-reverse would mirror the window, -platform choose the display): only the program's name.
    static char fallbackName[] = "corvenna";
    char *qtArguments[] = {argv[0] ? argv[0] : fallbackName, nullptr};
    int qtArgumentCount = 1;
    QApplication app(qtArgumentCount, qtArguments);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(BuildSettings::DesktopId));
    // Every way out goes through endProgram: closing a window ends the program at once.
    QApplication::setQuitOnLastWindowClosed(false);
    QtPrompter prompter;

    std::mt19937_64 generator(
        std::random_device{}() ^
        static_cast<std::uint64_t>(QTime::currentTime().msecsSinceStartOfDay()));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);

    ProgramContext context;
    context.programFolder = programFolder;
    context.prompter = &prompter;
    context.office = office;
    context.random = [&] { return uniform(generator); };
    context.endProgram = [] {
        // At once, from wherever it is asked: the fields saved themselves as they were typed,
        // and no office process may outlive us. The offices go first, so that none writes any
        // more, then whatever working file is still ours (a press under way, the preview's
        // document: the user's address), and a private folder made for this run goes once they
        // are gone.
        WordApplication::endForGood();
        OwnFiles::removeAll();
        PrivateFolder::removeFolderOfRun();
        std::fflush(nullptr);
        ::_exit(0);
    };

    // SIGTERM, SIGINT and SIGHUP end the program the way closing its window on screen does, on
    // the main thread, so that the offices it keeps and its working files go with it. (Without
    // the pipe, the offices still die with the program, by their parent-death signal.) Before
    // the main window is made (its start-up may show a box), they end the program at once.
    Form1 *shown = nullptr;
    if (signalsCaught) {
        SignalRelay::deliverTo(qApp, [&] {
            if (shown)
                shown->closeShownWindow();
            context.endProgram(); // when the close did not end it (it always does)
        });
        // A main thread that waits on an office does not get to the signal: the end comes
        // anyway, within half a second, with the offices and the working files.
        SignalRelay::endAnywayAfter(std::chrono::milliseconds(500), context.endProgram);
    }

    Form1 mainWindow(context);
    shown = &mainWindow;
    mainWindow.show();
    app.exec();
    // Only a quit from outside (the desktop's session ending) gets here: it ends the program as
    // every other way out does, with its offices, and nothing is torn down behind them.
    context.endProgram();
}
