#include "bench/support/Figures.h"
#include "platform/office/WordApplication.h"
#include "tests/support/FillInCalls.h"
#include "tests/support/RtfFixture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>

// How long a session with the office takes: starting and ending it alone, and the session that
// fills in a label sheet (open the template read-only, four replacements, save as a Word
// document, close, quit). Profiles live in the build folder, so they are set up once and then
// reused, as in the program. These are offices started on the spot, not kept ready; a quit is
// asked for, and the office leaves outside the time measured.
namespace {

const QStringList placeholders{"<<Name>>", "<<Street>>", "<<City>>", "<<Country>>"};
const QStringList values{"Ms. Jane Q. Example", "1234 Long Street Name & Co.",
                         "Springfield, IL 62704", "United States of America"};

std::vector<double> time(int runs, const std::function<void()> &step)
{
    std::vector<double> timings;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        step();
        timings.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The office leaves in the background after its quit; the next run starts without it.
        WordApplication::waitUntilSettled();
    }
    return timings;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_CACHE_HOME"))
        qputenv("XDG_CACHE_HOME", CORVENNA_BUILD_DIR "/bench/office-cache");
    QGuiApplication application(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    const OfficeInstallation installation =
        OfficeInstallation::fromEnvironment(QStringLiteral(CORVENNA_BUILD_DIR));

    try {
        // A sheet of 30 labels, 3 across, 10 down, made into a Word document by the layer.
        QTemporaryDir folder;
        RtfFixture::Table table;
        for (int row = 0; row < 10; ++row)
            table.append(QStringList(3, placeholders.join(QLatin1Char('\n'))));
        const QString rtf = folder.filePath(QStringLiteral("labels.rtf"));
        const QString sheet = folder.filePath(QStringLiteral("labels.doc"));
        const QString output = folder.filePath(QStringLiteral("filled in.doc"));
        if (!RtfFixture::write(rtf, RtfFixture::pages({table})))
            throw std::runtime_error("cannot write the label sheet");
        {
            const auto word = WordApplication::create(installation);
            word->open(rtf, true).saveAs(sheet);
            word->quit();
        }

        const auto session = [&] { WordApplication::create(installation)->quit(); };
        const auto fillIn = [&] {
            const auto word = WordApplication::create(installation);
            word->setDisplayAlerts(false);
            WordDocument document = word->open(sheet, true);
            FillInCalls::replace(document, placeholders, values);
            document.saveAs(output);
            document.close();
            word->quit();
        };
        time(2, session); // the profile's first starts are not what is measured
        printFigures("session", time(runs, session));
        time(1, fillIn);
        printFigures("fill-in session", time(runs, fillIn));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_office: %s\n", error.what());
        return 1;
    }
    return 0;
}
