/*
 * Renders each page of a PDF file through Poppler into an image, behind one C-named entry point
 * that checks the caller's interface version before it uses any other argument.
 */
#include "platform/office/PdfPages.h"

#include <poppler-qt6.h>

#include <memory>

extern "C" __attribute__((visibility("default"))) bool
corvenna_pdf_pages(int version, const QString &fileName, double dotsPerInch, const QRect &part,
                   std::vector<QImage> *pages, QString *error)
{
    // A mismatch returns before error is written, so false can come without a message.
    if (version != PdfPages::interfaceVersion)
        return false;
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(fileName);
    if (!document || document->isLocked()) {
        *error = QStringLiteral("The picture of the document could not be made.");
        return false;
    }
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    for (int index = 0; index < document->numPages(); ++index) {
        const std::unique_ptr<Poppler::Page> page = document->page(index);
        // part counts pixels at dotsPerInch: at 144, one inch from the page's left edge is x =
        // 144.
        QImage image = page ? page->renderToImage(dotsPerInch, dotsPerInch, part.left(), part.top(),
                                                  part.width(), part.height())
                            : QImage();
        if (image.isNull()) {
            *error = QStringLiteral("Page %1 of the document could not be drawn.").arg(index + 1);
            // Pages drawn before the failure stay in the caller's vector.
            return false;
        }
        pages->push_back(std::move(image));
    }
    return true;
}
