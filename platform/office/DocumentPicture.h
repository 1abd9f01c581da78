#pragma once

#include "platform/office/OfficeConnection.h"

#include <QImage>
#include <QString>

// A picture of a document's body made from its PDF: of every page the part inside the margins
// of the page layout given, top to bottom, on white.
//
// Its logical resolution is 72 dots per inch, a dot to a point, so the label sheet's body
// (8.1 x 10.5 in) is 585 x 756 logical pixels: small enough that the preview can draw it at
// its own size and a quarter larger, large enough that 9-point text stays readable. It is
// rendered at devicePixelRatio times that, so a high-density screen gets a sharp picture with
// the same logical size; the ratio is set on the image, and its resolution says it too for the
// picture file (see PictureResolution).
class DocumentPicture
{
public:
    static constexpr double dotsPerInch = 72.0;

    // The pages are drawn by the picture library (see PdfPages.h) at pictureLibrary, loaded
    // on the first call.
    static QImage fromPdf(const QString &fileName, const PageLayout &layout,
                          double devicePixelRatio, const QString &pictureLibrary);
};
