#include "platform/office/DocumentPicture.h"

#include "platform/Failure.h"
#include "platform/PictureResolution.h"

#include <QPainter>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double points(int hundredthsOfMillimetre)
{
    return hundredthsOfMillimetre / 2540.0 * 72.0;
}

} // namespace

QImage DocumentPicture::fromPdf(const QString &fileName, const PageLayout &layout,
                                double devicePixelRatio)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(fileName);
    if (!document || document->isLocked())
        throw Failure(QStringLiteral("The picture of the document could not be made."));
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);

    // The body in logical pixels (one to a point), then in the pixels rendered.
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const double bodyWidth =
        std::round(points(layout.width - layout.leftMargin - layout.rightMargin));
    const double bodyHeight =
        std::round(points(layout.height - layout.topMargin - layout.bottomMargin));
    if (bodyWidth < 1 || bodyHeight < 1)
        throw Failure(QStringLiteral("The document's page has no room inside its margins."));
    const int left = int(std::lround(points(layout.leftMargin) * ratio));
    const int top = int(std::lround(points(layout.topMargin) * ratio));
    const int width = int(std::lround(bodyWidth * ratio));
    const int pageHeight = int(std::lround(bodyHeight * ratio));

    std::vector<QImage> pages;
    for (int index = 0; index < document->numPages(); ++index) {
        const std::unique_ptr<Poppler::Page> page = document->page(index);
        QImage image = page ? page->renderToImage(dotsPerInch * ratio, dotsPerInch * ratio, left,
                                                  top, width, pageHeight)
                            : QImage();
        if (image.isNull())
            throw Failure(
                QStringLiteral("Page %1 of the document could not be drawn.").arg(index + 1));
        pages.push_back(std::move(image));
    }
    if (pages.empty())
        throw Failure(QStringLiteral("The document has no page to make a picture of."));

    // One page (the label sheet) is the picture as poppler drew it: no copy of a few megabytes.
    QImage picture;
    if (pages.size() == 1) {
        picture = std::move(pages.front()).convertToFormat(QImage::Format_RGB32);
    } else {
        picture = QImage(width, pageHeight * int(pages.size()), QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        int y = 0;
        for (const QImage &page : pages) {
            painter.drawImage(0, y, page);
            y += pageHeight;
        }
    }
    picture.setDevicePixelRatio(ratio);
    // For the picture file, which has no place for the ratio but its resolution.
    picture.setDotsPerMeterX(PictureResolution::dotsPerMetreFor(ratio));
    picture.setDotsPerMeterY(PictureResolution::dotsPerMetreFor(ratio));
    return picture;
}
