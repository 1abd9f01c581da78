#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

// What our picture library (libcorvenna_picture.so, beside the program) offers: the pages of a
// PDF file drawn by poppler. The program loads it with dlopen on the first picture it makes,
// so that poppler and all it needs are not loaded at every start of the program, before its
// first office can be started. Program and library are built together, with the same Qt.
namespace PdfPages {

// Raised whenever this interface changes, so a stale library is refused instead of misused.
constexpr int interfaceVersion = 1;
// The library's one exported function (see Render).
constexpr const char *entryPoint = "corvenna_pdf_pages";
// Draws the part (in the pixels drawn) of every page of the PDF file at dotsPerInch, with
// antialiased text and lines, into pages. Returns false, and what went wrong in error, when the
// file cannot be read or a page cannot be drawn; false without a word when version is not its
// own.
using Render = bool (*)(int version, const QString &fileName, double dotsPerInch, const QRect &part,
                        std::vector<QImage> *pages, QString *error);

} // namespace PdfPages
