#include "tests/support/RtfFixture.h"

#include <QFile>

#include <algorithm>

QByteArray RtfFixture::pages(const QList<Table> &tables)
{
    // Letter: 8.5 x 11 inches in twips; the text area is 7.5 inches wide.
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
                     "{\\fonttbl{\\f0\\fswiss Liberation Sans;}}"
                     "\\paperw12240\\paperh15840\\margl720\\margr720\\margt720\\margb720\n";
    for (qsizetype page = 0; page < tables.size(); ++page) {
        if (page > 0)
            rtf += "\\pard\\par\\page\n"; // a bare \\page after a table is dropped on reading
        for (const QStringList &row : tables[page]) {
            const int columns = std::max<int>(1, int(row.size()));
            rtf += "\\trowd\\trgaph108";
            for (int column = 1; column <= columns; ++column)
                rtf += "\\cellx" + QByteArray::number(10800 * column / columns);
            rtf += "\n";
            for (const QString &cell : row)
                rtf += "\\pard\\intbl\\f0\\fs24 " + escaped(cell) + "\\cell\n";
            rtf += "\\row\n";
        }
    }
    rtf += "\\pard\\par}\n";
    return rtf;
}

bool RtfFixture::write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray RtfFixture::escaped(const QString &text)
{
    QByteArray result;
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if (unit == u'\n')
            result += "\\line ";
        else if (unit == u'\\' || unit == u'{' || unit == u'}')
            result += '\\' + QByteArray(1, char(unit));
        else if (unit >= 0x20 && unit < 0x80)
            result += char(unit);
        else // \uN takes a signed 16-bit number; '?' is what readers without Unicode show
            result += "\\u" + QByteArray::number(qint16(unit)) + "?";
    }
    return result;
}
