#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A text document as LibreOffice reads it, taken from the office's flat XML (.fodt): the styles
// with their properties, the page layouts and the body's tables and paragraphs. convert() has
// the office itself read a file (for instance a Word template) and write that XML, so a test
// sees the document as the office understood it rather than as its bytes claim.
//
// Properties are keyed by their usual prefixed name ("fo:margin-left", "style:row-height"),
// whatever prefixes the XML happens to use.
class FlatDocument
{
public:
    struct Paragraph
    {
        QString style;
        QString text;
    };
    struct Cell
    {
        QString style;
        bool covered = false;
        QList<Paragraph> paragraphs;
        int otherContent = 0; // anything in the cell that is not a paragraph
    };
    struct Row
    {
        QString style;
        QList<Cell> cells;
    };
    struct Table
    {
        QString style;
        QStringList columnStyles; // one entry per column, repetitions expanded
        QList<Row> rows;
    };

    explicit FlatDocument(const QByteArray &xml);

    // Has the office (soffice with a profile of its own in workFolder) convert the file to
    // flat XML in workFolder and parses the result. Throws Failure when no XML comes out.
    static FlatDocument convert(const QString &soffice, const QString &path,
                                const QString &workFolder);
    // The conversion itself, to any format --convert-to takes ("fodt", "doc:MS Word 97");
    // returns the path of the file written in workFolder.
    static QString convertWithOffice(const QString &soffice, const QString &path,
                                     const QString &format, const QString &workFolder);

    // What the body holds, top to bottom: "table", "paragraph" or the element's own name.
    QStringList bodyContent;
    QList<Table> tables;
    QList<Paragraph> paragraphs; // those directly in the body

    // The value of a style property as the office applies it: the style's own, else that of
    // the style it is based on, and so on, else the default of the style family; empty when
    // none sets it.
    QString property(const QString &family, const QString &style, const QString &name) const;
    bool hasStyle(const QString &family, const QString &style) const;
    QString parentStyle(const QString &family, const QString &style) const;
    // For an automatic style (the office's per-paragraph formatting), the named style it
    // stands on; a named style is returned as it is.
    QString namedStyle(const QString &family, const QString &style) const;
    // The font family a style:font-name stands for, from the font declarations.
    QString fontFamily(const QString &fontName) const;
    // The page layout properties of a master page (page style).
    QHash<QString, QString> pageLayout(const QString &masterPage) const;
    QStringList masterPages() const { return mMasterPages.keys(); }

    // A length such as "0.189in", "13.6pt" or "0.48cm" in inches; NaN when it is none.
    static double inches(const QString &length);

private:
    struct Style
    {
        QString parent;
        bool automatic = false;
        QHash<QString, QString> properties;
    };

    QHash<QString, Style> mStyles;                     // keyed by family + '/' + name
    QHash<QString, QHash<QString, QString>> mDefaults; // by family
    QHash<QString, QString> mFonts;
    QHash<QString, QHash<QString, QString>> mPageLayouts;
    QHash<QString, QString> mMasterPages; // name -> page layout

    friend class FlatDocumentParser;
};
