#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Small word-processor documents written as RTF, which the office reads like a Word file: US
// Letter pages with half-inch margins, each holding one table. A cell's text may span lines
// ('\n') and use any script.
class RtfFixture
{
public:
    using Table = QList<QStringList>; // rows of cells

    // One table per page, the tables in order.
    static QByteArray pages(const QList<Table> &tables);
    // Writes the bytes to path; returns false when that fails.
    static bool write(const QString &path, const QByteArray &bytes);

private:
    static QByteArray escaped(const QString &text);
};
