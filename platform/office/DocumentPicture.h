#pragma once

#include <QImage>
#include <QString>

// A picture of a whole document made from its PDF: every page at 96 dots per inch, top to
// bottom, on white.
class DocumentPicture
{
public:
    static constexpr double dotsPerInch = 96.0;

    static QImage fromPdf(const QString &fileName);
};
