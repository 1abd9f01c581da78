// The preview window's two costs that the user feels: a zoom press at the largest drawing the
// size limit allows, and one mouse movement of a drag. Repaints must never scale the picture.

#include "bench/support/Figures.h"
#include "bench/support/SilentPrompter.h"
#include "core/ProgramContext.h"
#include "preview/Form2.h"
#include "preview/PictureBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <vector>

namespace {

QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF));
    return image;
}

double milliseconds(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1.0e6;
}

void waitForSetup(Form2 &form)
{
    form.showPreview();
    while (form.viewport().firstActivate())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 200;

    QTemporaryDir folder;
    SilentPrompter prompter;
    ProgramContext context;
    context.programFolder = folder.path();
    context.prompter = &prompter;
    context.random = [] { return 0.5; };
    context.endProgram = [] {};
    QWidget mainWindow;
    Form2 form(context, &mainWindow);

    // 618 x 773 pixels at zoom 1.25: 11585 x 14491 twips, just under 11600 x 14500.
    form.setPicture(pattern(618, 773));
    waitForSetup(form);
    form.PushButton1_Click();
    auto *holder = form.findChild<PictureBox *>(QStringLiteral("Picture1"));
    std::printf("drawing: %d x %d pixels at zoom %.2f\n", holder->width(), holder->height(),
                double(form.viewport().zoom()));
    std::vector<double> redraw;
    std::vector<double> redrawShown;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        form.RedrawImage();
        redraw.push_back(milliseconds(timer));
        timer.start();
        form.RedrawImage();
        holder->repaint();
        redrawShown.push_back(milliseconds(timer));
    }
    printFigures("zoom redraw", redraw);
    printFigures("zoom redraw with repaint", redrawShown);

    // The label sheet, 816 x 1056 pixels, grabbed and moved back and forth.
    form.setPicture(pattern(816, 1056));
    form.hide();
    waitForSetup(form);
    const QPoint grab = holder->mapToGlobal(QPoint(400, 400));
    QTest::mousePress(holder, Qt::LeftButton, {}, QPoint(400, 400));
    std::vector<double> move;
    std::vector<double> moveShown;
    for (int i = 0; i < runs; ++i) {
        const QPoint to = grab - QPoint(i % 150, i % 300);
        QElapsedTimer timer;
        timer.start();
        QTest::mouseMove(holder, holder->mapFromGlobal(to));
        move.push_back(milliseconds(timer));
        timer.start();
        QTest::mouseMove(holder, holder->mapFromGlobal(to - QPoint(1, 1)));
        QCoreApplication::processEvents();
        moveShown.push_back(milliseconds(timer));
    }
    QTest::mouseRelease(holder, Qt::LeftButton, {}, holder->mapFromGlobal(grab));
    printFigures("drag movement", move);
    printFigures("drag movement with repaint", moveShown);

    // Covering, uncovering and repainting reuse the drawing.
    form.PushButton2_Click();
    const int before = form.scalingCount();
    for (int i = 0; i < runs; ++i) {
        form.repaint();
        holder->repaint();
        (void)holder->grab();
    }
    std::printf("repaint scalings: %d\n", form.scalingCount() - before);
    return prompter.boxes == 0 ? 0 : 1;
}
