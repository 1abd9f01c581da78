// The snapshot of a filled label sheet (SaveDocAsJPG: an office started, the document opened,
// its picture made and put on the clipboard, the picture file written, the office quit), at the
// Qt scale factor the benchmark runs at (scripts/bench.sh runs it at 1 and at 2). Split into the
// time spent waiting on the office and the rest, which is where the screen's density costs:
// rendering the PDF at its resolution, the clipboard and the file.

#include "bench/support/Figures.h"
#include "bench/support/SilentPrompter.h"
#include "core/ProgramContext.h"
#include "labels/DocumentSnapshot.h"
#include "labels/WorkingFiles.h"
#include "platform/office/WordApplication.h"
#include "preview/Form2.h"
#include "shell/Form1.h"
#include "tests/support/TestContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config, temp;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("TEMP", temp.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;

    SilentPrompter prompter;
    // The build tree's office and program folder, as the tests have them.
    ProgramContext context = testContext(&prompter);

    // One real press makes the filled document; the snapshot is then taken of it again and
    // again.
    Form1 window(context);
    window.show();
    window.PushButton3_Click(); // the sample address
    window.PushButton6_Click();
    Form2 *preview = window.previewWindow();
    if (!preview || !QFile::exists(preview->mWordFile)) {
        std::fprintf(stderr, "the press made no document\n");
        return 1;
    }
    const QString document = preview->mWordFile;
    DocumentSnapshot snapshot(context);

    const std::string scale = "at scale " + QString::number(app.devicePixelRatio()).toStdString();
    std::vector<double> total, office, rest;
    QSize pictureSize;
    for (int run = 0; run <= runs; ++run) {
        const auto officeBefore = WordApplication::timeInOffice();
        QElapsedTimer timer;
        timer.start();
        snapshot.SaveDocAsJPG(document);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        const double waiting = std::chrono::duration<double, std::milli>(
                                   WordApplication::timeInOffice() - officeBefore)
                                   .count();
        if (run > 0) { // the first warms the caches
            total.push_back(elapsed);
            office.push_back(waiting);
            rest.push_back(elapsed - waiting);
        }
        pictureSize = QImageReader(WorkingFiles::picturePath()).size();
    }
    std::printf("picture %s: %d x %d pixels\n", scale.c_str(), pictureSize.width(),
                pictureSize.height());
    printFigures(("snapshot " + scale).c_str(), total);
    printFigures(("snapshot " + scale + ", waiting on the office").c_str(), office);
    printFigures(("snapshot " + scale + ", the rest").c_str(), rest);
    QFile::remove(WorkingFiles::picturePath());
    preview->PushButton8_Click();
    return prompter.boxes == 0 ? 0 : 1;
}
