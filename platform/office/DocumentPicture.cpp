#include "platform/office/DocumentPicture.h"

#include "platform/Failure.h"

#include <QPainter>

#include <poppler-qt6.h>

#include <algorithm>
#include <vector>

QImage DocumentPicture::fromPdf(const QString &fileName)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(fileName);
    if (!document || document->isLocked())
        throw Failure(QStringLiteral("The picture of the document could not be made."));
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);

    std::vector<QImage> pages;
    int width = 0;
    int height = 0;
    for (int index = 0; index < document->numPages(); ++index) {
        const std::unique_ptr<Poppler::Page> page = document->page(index);
        QImage image = page ? page->renderToImage(dotsPerInch, dotsPerInch) : QImage();
        if (image.isNull())
            throw Failure(
                QStringLiteral("Page %1 of the document could not be drawn.").arg(index + 1));
        width = std::max(width, image.width());
        height += image.height();
        pages.push_back(std::move(image));
    }
    if (pages.empty())
        throw Failure(QStringLiteral("The document has no page to make a picture of."));

    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    int top = 0;
    for (const QImage &page : pages) {
        painter.drawImage(0, top, page);
        top += page.height();
    }
    return picture;
}
