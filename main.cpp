// Corvenna: one address typed into six fields becomes a sheet of 30 identical mailing labels
// (US Letter, 3 across and 10 down) as a Word document. The main window (shell/) keeps the
// fields; the label run (labels/) has the word processor fill the built-in template and
// renders a picture of it; the preview window (preview/) shows that picture and saves the
// document where the user wants it. The word processor is LibreOffice, reached through
// platform/office/, which gives every use a private office process of its own and ends it after;
// those offices are started ahead, while the user types.

#include "core/ProgramContext.h"
#include "platform/BuildSettings.h"
#include "platform/PrivateFolder.h"
#include "platform/QtPrompter.h"
#include "platform/SessionBus.h"
#include "platform/office/WordApplication.h"
#include "shell/Form1.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTime>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void forwardSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end the program the way closing its window does, on the main
// thread, so that the offices it keeps go with it and leave nothing behind.
void endProgramOnSignals(const std::function<void()> &endProgram)
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the offices still die with the program, by their parent-death signal
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [endProgram] { endProgram(); });
    struct sigaction action
    {
    };
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    // Before any thread starts or Qt reads the environment: without a session bus, none may be
    // started for us or for the offices, which inherit the environment.
    SessionBus::startNoneForUs();
    // The start-up check's office comes up while Qt and the main window are being made.
    const QString programFolder =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
    const OfficeInstallation office = OfficeInstallation::fromEnvironment(programFolder);
    WordApplication::startInBackground(office);

    QApplication app(argc, argv);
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
        // no office process may outlive us, and a private folder made for this run goes once
        // they are gone.
        WordApplication::endAllSessions();
        PrivateFolder::removeFolderOfRun();
        std::fflush(nullptr);
        ::_exit(0);
    };

    endProgramOnSignals(context.endProgram);

    Form1 mainWindow(context);
    mainWindow.show();
    app.exec();
    // Only a quit from outside (the desktop's session ending) gets here: it ends the program as
    // every other way out does, with its offices, and nothing is torn down behind them.
    context.endProgram();
}
