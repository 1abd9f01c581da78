// The preview window's two costs that the user feels: a zoom press at the largest drawing the
// size limit allows, and one mouse movement of a drag. Repaints must never scale the picture.
// The pictures are made for the screen's density, as the snapshot makes them; scripts/bench.sh
// runs this at Qt scale factors 1 and 2.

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
#include <string>
#include <vector>

namespace {

// width x height logical pixels at the screen's device-pixel ratio.
QImage pattern(int width, int height)
{
    const qreal ratio = qApp->devicePixelRatio();
    QImage image(qRound(width * ratio), qRound(height * ratio), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF));
    image.setDevicePixelRatio(ratio);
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

    const std::string scale = " at scale " + QString::number(app.devicePixelRatio()).toStdString();
    auto *holder = form.findChild<PictureBox *>(QStringLiteral("Picture1"));
    // 618 x 773 pixels at zoom 1.25: 11585 x 14491 twips, just under 11600 x 14500. Then the
    // label sheet's body at 1.25, 0.75 and 1.0.
    struct Case
    {
        const char *name;
        QSize picture;
        QString presses;
    };
    const Case cases[] = {{"zoom redraw, largest", QSize(618, 773), QStringLiteral("+")},
                          {"zoom redraw, sheet at 1.25", QSize(585, 756), QStringLiteral("+")},
                          {"zoom redraw, sheet at 0.75", QSize(585, 756), QStringLiteral("-")},
                          {"zoom redraw, sheet at 1.0", QSize(585, 756), QString()}};
    for (const Case &test : cases) {
        form.hide();
        form.setPicture(pattern(test.picture.width(), test.picture.height()));
        waitForSetup(form);
        for (QChar press : test.presses) {
            if (press == QLatin1Char('+'))
                form.PushButton1_Click();
            else
                form.PushButton2_Click();
        }
        std::printf("%s: drawing %d x %d logical, %d x %d device pixels, zoom %.2f\n", test.name,
                    holder->width(), holder->height(), holder->drawing().width(),
                    holder->drawing().height(), double(form.viewport().zoom()));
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
        printFigures((test.name + scale).c_str(), redraw);
        printFigures((test.name + scale + ", with repaint").c_str(), redrawShown);
    }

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
    printFigures(("drag movement" + scale).c_str(), move);
    printFigures(("drag movement" + scale + ", with repaint").c_str(), moveShown);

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
