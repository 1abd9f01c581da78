/*
 * Makes one image of a PDF's body, with a library loaded at run time drawing the pages. fromPdf
 * turns the page layout into a pixel rectangle, has that part of the pages rendered, stacks the
 * results and marks the image with its ratio. The library's entry is cached by path under a mutex,
 * so calls from several threads load it once. Problems it detects on the way are thrown as a
 * Failure.
 */
#include "platform/office/DocumentPicture.h"

#include "platform/Failure.h"
#include "platform/PictureResolution.h"

#include "platform/office/PdfPages.h"

#include <QFile>
#include <QPainter>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace {

// An inch is 2540 hundredths of a millimetre and 72 points, so 21590 gives 8.5 in, or 612 points.
double points(int hundredthsOfMillimetre)
{
    return hundredthsOfMillimetre / 2540.0 * 72.0;
}

Failure notTheLibraryNeeded(const QString &library)
{
    return Failure(
        QStringLiteral("%1 is not the picture library that this version of the program needs.")
            .arg(library));
}

// The picture library's entry, loaded once (and never unloaded).
PdfPages::Render renderer(const QString &library)
{
    static std::mutex mutex;
    static auto *const loaded = new std::map<QString, PdfPages::Render>;
    std::lock_guard lock(mutex);
    if (const auto found = loaded->find(library); found != loaded->end())
        return found->second;
    void *handle = dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw Failure(QStringLiteral("The picture library could not be loaded: %1")
                          .arg(QString::fromLocal8Bit(dlerror())));
    const auto render = reinterpret_cast<PdfPages::Render>(dlsym(handle, PdfPages::entryPoint));
    if (!render) {
        dlclose(handle);
        throw notTheLibraryNeeded(library);
    }
    // Only a success is stored, so a failed load is tried again at the next call.
    loaded->emplace(library, render);
    return render;
}

} // namespace

QImage DocumentPicture::fromPdf(const QString &fileName, const PageLayout &layout,
                                double devicePixelRatio, const QString &pictureLibrary)
{
    const PdfPages::Render render = renderer(pictureLibrary);

    // The body in logical pixels (one to a point), then in the pixels rendered.
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Rounded before the ratio is applied, so that whole ratios keep the same logical size: 583.4
    // points become 583, then 1166 pixels at ratio 2, where rounding only at the end would give
    // 1167.
    const double bodyWidth =
        std::round(points(layout.width - layout.leftMargin - layout.rightMargin));
    const double bodyHeight =
        std::round(points(layout.height - layout.topMargin - layout.bottomMargin));
    // Margins that meet or overlap give zero or a negative size, which must not reach the
    // renderer.
    if (bodyWidth < 1 || bodyHeight < 1)
        throw Failure(QStringLiteral("The document's page has no room inside its margins."));
    const int left = int(std::lround(points(layout.leftMargin) * ratio));
    const int top = int(std::lround(points(layout.topMargin) * ratio));
    const int width = int(std::lround(bodyWidth * ratio));
    const int pageHeight = int(std::lround(bodyHeight * ratio));

    std::vector<QImage> pages;
    QString error;
    // False without a text is reported as a library that does not fit this program; with a text,
    // that text is the reason.
    if (!render(PdfPages::interfaceVersion, fileName, dotsPerInch * ratio,
                QRect(left, top, width, pageHeight), &pages, &error))
        throw error.isEmpty() ? notTheLibraryNeeded(pictureLibrary) : Failure(error);
    if (pages.empty())
        throw Failure(QStringLiteral("The document has no page to make a picture of."));

    // One page (the label sheet) is the picture as poppler drew it: no copy of a few megabytes.
    QImage picture;
    if (pages.size() == 1) {
        // The move lets the conversion reuse the page's own pixels where Qt can convert in place.
        picture = std::move(pages.front()).convertToFormat(QImage::Format_RGB32);
    } else {
        // Three pages of 756 rows give 2268 rows, drawn from rows 0, 756 and 1512.
        picture = QImage(width, pageHeight * int(pages.size()), QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        int y = 0;
        for (const QImage &page : pages) {
            painter.drawImage(0, y, page);
            y += pageHeight;
        }
    }
    // Set only after painting: QPainter would otherwise count in logical pixels, and at ratio 2
    // the second page would land twice as far down.
    picture.setDevicePixelRatio(ratio);
    // For the picture file, which has no place for the ratio but its resolution.
    picture.setDotsPerMeterX(PictureResolution::dotsPerMetreFor(ratio));
    picture.setDotsPerMeterY(PictureResolution::dotsPerMetreFor(ratio));
    return picture;
}
