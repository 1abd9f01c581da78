/*
 * Turns an office's flat XML into plain lists and hashes, and runs the office to produce that XML.
 * Control goes from convert() to convertWithOffice(), which starts the office as a separate
 * process, then to the constructor, which hands the bytes to FlatDocumentParser. The parser walks
 * the tree with one forward-only reader and, as a friend, fills the document's private tables
 * directly. The query methods afterwards rebuild the family/name keys that styles() stored and
 * follow parent links on request. A failed conversion, an unreadable file or broken XML surfaces
 * as a Failure exception.
 */
#include "tests/labels/FlatDocument.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QXmlStreamReader>

#include <limits>

namespace {

// Elements are matched by namespace URI, not by prefix, since XML lets a document bind any prefix
// to these names.
const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");

// Gives an attribute the key the queries look it up by. If the XML binds the prefix f to the
// xsl-fo namespace, f:margin-left still becomes fo:margin-left. An attribute from a namespace
// missing in the table keeps the name it has in the XML.
QString prefixed(const QXmlStreamAttribute &attribute)
{
    static const QHash<QString, QString> prefixes = {
        {kOffice, QStringLiteral("office")},
        {kStyle, QStringLiteral("style")},
        {kText, QStringLiteral("text")},
        {kTable, QStringLiteral("table")},
        {QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"),
         QStringLiteral("fo")},
        {QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"),
         QStringLiteral("svg")},
    };
    const QString prefix = prefixes.value(attribute.namespaceUri().toString());
    if (prefix.isEmpty())
        return attribute.qualifiedName().toString();
    return prefix + QLatin1Char(':') + attribute.name().toString();
}

// A family name with blanks comes quoted inside the attribute: 'Times New Roman', 17 characters
// with its quotes, becomes mid(1, 15), the bare name.
QString unquoted(QString family)
{
    if (family.size() >= 2 &&
        (family.startsWith(QLatin1Char('\'')) || family.startsWith(QLatin1Char('"'))))
        family = family.mid(1, family.size() - 2);
    return family;
}

} // namespace

// Reads the flat XML in one pass; each method consumes the element the reader stands on.
class FlatDocumentParser
{
public:
    FlatDocumentParser(FlatDocument &document, const QByteArray &xml)
        : mDocument(document), mXml(xml)
    {}

    // The loops here and below rely on readNextStartElement() returning false both at the current
    // element's end tag and on a parse error. A handler must therefore leave the reader on its own
    // element's end tag; stopping earlier would make the caller's loop take the remaining children
    // for siblings.
    void run()
    {
        if (!mXml.readNextStartElement() || !isElement(kOffice, u"document"))
            fail(QStringLiteral("the root element is not office:document"));
        while (mXml.readNextStartElement()) {
            if (isElement(kOffice, u"font-face-decls"))
                fonts();
            else if (isElement(kOffice, u"styles"))
                styles(false);
            else if (isElement(kOffice, u"automatic-styles"))
                styles(true);
            else if (isElement(kOffice, u"master-styles"))
                masterPages();
            else if (isElement(kOffice, u"body"))
                body();
            else
                mXml.skipCurrentElement();
        }
        // Malformed or truncated XML merely ends the loops, so the error is checked once, after
        // them. Without this a cut-off file would pass for a short document.
        if (mXml.hasError())
            fail(mXml.errorString());
    }

private:
    bool isElement(const QString &ns, QStringView name) const
    {
        return mXml.namespaceUri() == ns && mXml.name() == name;
    }

    QString attribute(const QString &ns, const QString &name) const
    {
        return mXml.attributes().value(ns, name).toString();
    }

    [[noreturn]] void fail(const QString &why) const
    {
        throw Failure(QStringLiteral("The office's flat XML cannot be read: %1 (line %2)")
                          .arg(why)
                          .arg(mXml.lineNumber()));
    }

    void fonts()
    {
        while (mXml.readNextStartElement()) {
            // Attributes belong to the start tag, so they are read before skipCurrentElement()
            // moves on.
            if (isElement(kStyle, u"font-face"))
                mDocument.mFonts.insert(
                    attribute(kStyle, QStringLiteral("name")),
                    unquoted(attribute(
                        QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"),
                        QStringLiteral("font-family"))));
            mXml.skipCurrentElement();
        }
    }

    // The attributes of the *-properties elements directly inside the current element.
    QHash<QString, QString> properties()
    {
        // A style may have several such children, say paragraph-properties and text-properties;
        // they share one hash, and a name set twice keeps the later value. In a page layout the
        // header's properties sit one level deeper, inside header-style, and would overwrite the
        // page's own margins if they were read too.
        QHash<QString, QString> result;
        while (mXml.readNextStartElement()) {
            if (mXml.namespaceUri() == kStyle && mXml.name().endsWith(u"-properties")) {
                for (const QXmlStreamAttribute &a : mXml.attributes())
                    result.insert(prefixed(a), a.value().toString());
            }
            mXml.skipCurrentElement();
        }
        return result;
    }

    void styles(bool automatic)
    {
        while (mXml.readNextStartElement()) {
            if (isElement(kStyle, u"style")) {
                // Key and parent are taken before properties(), which reads on to the style's end
                // tag. A paragraph style Name is stored as paragraph/Name; the family is in the
                // key because two families may use the same name.
                const QString key = attribute(kStyle, QStringLiteral("family")) + QLatin1Char('/') +
                                    attribute(kStyle, QStringLiteral("name"));
                FlatDocument::Style style;
                style.parent = attribute(kStyle, QStringLiteral("parent-style-name"));
                style.automatic = automatic;
                style.properties = properties();
                mDocument.mStyles.insert(key, style);
            } else if (isElement(kStyle, u"default-style")) {
                // Held in a variable because the evaluation order of insert()'s two arguments is
                // not fixed, and properties() moves the reader. The page layout's name below needs
                // the same care.
                const QString family = attribute(kStyle, QStringLiteral("family"));
                mDocument.mDefaults.insert(family, properties());
            } else if (isElement(kStyle, u"page-layout")) {
                const QString name = attribute(kStyle, QStringLiteral("name"));
                mDocument.mPageLayouts.insert(name, properties());
            } else {
                mXml.skipCurrentElement();
            }
        }
    }

    void masterPages()
    {
        while (mXml.readNextStartElement()) {
            // Stores just the layout's name, so it does not matter whether the layout was read
            // already; pageLayout() resolves it on lookup.
            if (isElement(kStyle, u"master-page"))
                mDocument.mMasterPages.insert(
                    attribute(kStyle, QStringLiteral("name")),
                    attribute(kStyle, QStringLiteral("page-layout-name")));
            mXml.skipCurrentElement();
        }
    }

    void body()
    {
        while (mXml.readNextStartElement()) {
            if (isElement(kOffice, u"text"))
                text();
            else
                mXml.skipCurrentElement();
        }
    }

    void text()
    {
        // Declarations that the office writes before the content; they show nothing.
        static const QStringList declarations = {
            QStringLiteral("forms"),
            QStringLiteral("sequence-decls"),
            QStringLiteral("variable-decls"),
            QStringLiteral("user-field-decls"),
            QStringLiteral("dde-connection-decls"),
        };
        // Keeps bodyContent in step with the two lists: its first "table" entry stands for
        // tables[0], its second for tables[1], and likewise for paragraphs.
        while (mXml.readNextStartElement()) {
            if (isElement(kTable, u"table")) {
                mDocument.bodyContent.append(QStringLiteral("table"));
                mDocument.tables.append(table());
            } else if (isElement(kText, u"p") || isElement(kText, u"h")) {
                mDocument.bodyContent.append(QStringLiteral("paragraph"));
                mDocument.paragraphs.append(paragraph());
            } else if (declarations.contains(mXml.name().toString()) ||
                       isElement(kText, u"soft-page-break")) {
                mXml.skipCurrentElement();
            } else {
                // Another kind of element, for example text:list, is recorded by name only, so a
                // caller that compares bodyContent notices it.
                mDocument.bodyContent.append(mXml.qualifiedName().toString());
                mXml.skipCurrentElement();
            }
        }
    }

    FlatDocument::Table table()
    {
        FlatDocument::Table result;
        result.style = attribute(kTable, QStringLiteral("style-name"));
        tableContent(result);
        return result;
    }

    // Columns and rows may stand in groups (header rows, column groups); the grid is the same.
    void tableContent(FlatDocument::Table &table)
    {
        while (mXml.readNextStartElement()) {
            if (isElement(kTable, u"table-column")) {
                // A column written once with a repeat count of 3 becomes three entries, which
                // keeps indexes in columnStyles equal to column numbers.
                const int repeated = repetitions(QStringLiteral("number-columns-repeated"));
                const QString style = attribute(kTable, QStringLiteral("style-name"));
                for (int i = 0; i < repeated; ++i)
                    table.columnStyles.append(style);
                mXml.skipCurrentElement();
            } else if (isElement(kTable, u"table-row")) {
                const int repeated = repetitions(QStringLiteral("number-rows-repeated"));
                // row() consumes the element itself, so this branch needs no skip. Repeated rows
                // are equal copies of one parse.
                const FlatDocument::Row parsed = row();
                for (int i = 0; i < repeated; ++i)
                    table.rows.append(parsed);
            } else if (isElement(kTable, u"table-columns") ||
                       isElement(kTable, u"table-header-columns") ||
                       isElement(kTable, u"table-column-group") ||
                       isElement(kTable, u"table-rows") ||
                       isElement(kTable, u"table-header-rows") ||
                       isElement(kTable, u"table-row-group")) {
                // The reader stands on the group's start tag, so the recursion reads just the
                // group's children, into the same table, and returns at its end tag.
                tableContent(table);
            } else {
                mXml.skipCurrentElement();
            }
        }
    }

    // A missing attribute means 1. Text that is no number gives 0 from toInt(), and the callers'
    // loops then append nothing.
    int repetitions(const QString &name) const
    {
        const QString value = attribute(kTable, name);
        return value.isEmpty() ? 1 : value.toInt();
    }

    FlatDocument::Row row()
    {
        FlatDocument::Row result;
        result.style = attribute(kTable, QStringLiteral("style-name"));
        while (mXml.readNextStartElement()) {
            // A covered cell is a position hidden by a merged neighbour. It is kept and flagged so
            // that cell indexes still match columns.
            const bool covered = isElement(kTable, u"covered-table-cell");
            if (!covered && !isElement(kTable, u"table-cell")) {
                mXml.skipCurrentElement();
                continue;
            }
            const int repeated = repetitions(QStringLiteral("number-columns-repeated"));
            FlatDocument::Cell cell;
            cell.covered = covered;
            cell.style = attribute(kTable, QStringLiteral("style-name"));
            while (mXml.readNextStartElement()) {
                if (isElement(kText, u"p") || isElement(kText, u"h")) {
                    cell.paragraphs.append(paragraph());
                } else {
                    ++cell.otherContent;
                    mXml.skipCurrentElement();
                }
            }
            for (int i = 0; i < repeated; ++i)
                result.cells.append(cell);
        }
        return result;
    }

    FlatDocument::Paragraph paragraph()
    {
        FlatDocument::Paragraph result;
        result.style = attribute(kText, QStringLiteral("style-name"));
        result.text = paragraphText();
        return result;
    }

    // The text as shown: spans are read through, <text:s c="n"/> stands for n blanks.
    QString paragraphText()
    {
        // Each call reads one element up to that element's end tag, so the depth of the recursion
        // is the depth of nested spans.
        QString text;
        while (!mXml.atEnd()) {
            switch (mXml.readNext()) {
            case QXmlStreamReader::Characters:
                text += mXml.text();
                break;
            case QXmlStreamReader::StartElement:
                if (isElement(kText, u"s")) {
                    const QString count = attribute(kText, QStringLiteral("c"));
                    // Flat XML collapses runs of blanks, so two blanks after "City, ST" can arrive
                    // as one plain blank followed by an s element without a count, which adds the
                    // second.
                    text += QString(count.isEmpty() ? 1 : count.toInt(), QLatin1Char(' '));
                    // Takes the end tag of the empty element. Left unread, it would reach the
                    // EndElement case and cut the paragraph short.
                    mXml.skipCurrentElement();
                } else if (isElement(kText, u"tab")) {
                    text += QLatin1Char('\t');
                    mXml.skipCurrentElement();
                } else if (isElement(kText, u"line-break")) {
                    text += QLatin1Char('\n');
                    mXml.skipCurrentElement();
                } else {
                    text += paragraphText();
                }
                break;
            case QXmlStreamReader::EndElement:
                return text;
            default:
                break;
            }
        }
        // Reached when the input ends or breaks off inside the paragraph; run() then reports the
        // error.
        return text;
    }

    FlatDocument &mDocument;
    QXmlStreamReader mXml;
};

FlatDocument::FlatDocument(const QByteArray &xml)
{
    FlatDocumentParser(*this, xml).run();
}

FlatDocument FlatDocument::convert(const QString &soffice, const QString &path,
                                   const QString &workFolder)
{
    QFile file(convertWithOffice(soffice, path, QStringLiteral("fodt"), workFolder));
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(file.fileName() + QStringLiteral(": ") + file.errorString());
    return FlatDocument(file.readAll());
}

QString FlatDocument::convertWithOffice(const QString &soffice, const QString &path,
                                        const QString &format, const QString &workFolder)
{
    const QDir folder(workFolder);
    // For "doc:MS Word 97" the extension is doc, so template.dot is expected to come out as
    // template.doc, the name the office forms itself in --outdir.
    const QString extension = format.section(QLatin1Char(':'), 0, 0);
    const QString output =
        folder.filePath(QFileInfo(path).completeBaseName() + QLatin1Char('.') + extension);
    // A file left by an earlier run would keep the loop below from starting at all and would be
    // returned as the result.
    QFile::remove(output);
    const QString profile =
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("office-profile"))).toString();
    QString log;
    // A fresh profile's first start has been seen to end without converting; the second
    // start, with the profile set up, does.
    for (int attempt = 0; attempt < 2 && !QFile::exists(output); ++attempt) {
        QProcess office;
        office.setProcessChannelMode(QProcess::MergedChannels);
        // Its scratch files in the work folder, not in the shared /tmp.
        const QString scratch = folder.filePath(QStringLiteral("office-tmp"));
        QDir().mkpath(scratch);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"TMPDIR", "TMP", "TEMP"})
            environment.insert(QLatin1String(name), scratch);
        office.setProcessEnvironment(environment);
        office.start(soffice, {QStringLiteral("-env:UserInstallation=") + profile,
                               QStringLiteral("--headless"), QStringLiteral("--norestore"),
                               QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"),
                               workFolder, path});
        // A bound only so that a hung office ends the test instead of blocking it.
        if (!office.waitForFinished(180000))
            office.kill();
        // Waits for the process to go after kill(); when it has already ended, this returns at
        // once. The output is read only then, so the log is complete.
        office.waitForFinished();
        log += QString::fromLocal8Bit(office.readAll());
    }
    // Success is judged by the file, not by the exit code. The log holds the output of both
    // attempts.
    if (!QFile::exists(output))
        throw Failure(
            QStringLiteral("The office did not convert %1 to %2: %3").arg(path, format, log));
    return output;
}

QString FlatDocument::property(const QString &family, const QString &style,
                               const QString &name) const
{
    // An automatic style based on Address is looked up first, then Address, then Name, then
    // Standard, and last the family's default. The first style that has the property wins, even
    // with an empty value. An unknown style or parent ends the walk and leaves the default.
    QString current = style;
    // The bound only guards against a loop of parents.
    for (int depth = 0; depth < 32 && !current.isEmpty(); ++depth) {
        const auto found = mStyles.constFind(family + QLatin1Char('/') + current);
        if (found == mStyles.constEnd())
            break;
        const auto value = found->properties.constFind(name);
        if (value != found->properties.constEnd())
            return *value;
        current = found->parent;
    }
    return mDefaults.value(family).value(name);
}

bool FlatDocument::hasStyle(const QString &family, const QString &style) const
{
    return mStyles.contains(family + QLatin1Char('/') + style);
}

QString FlatDocument::parentStyle(const QString &family, const QString &style) const
{
    // An unknown style gives an empty string, just like a style without a parent; hasStyle() tells
    // the two apart.
    return mStyles.value(family + QLatin1Char('/') + style).parent;
}

QString FlatDocument::namedStyle(const QString &family, const QString &style) const
{
    // Goes up one step only. An unknown name comes back unchanged.
    const auto found = mStyles.constFind(family + QLatin1Char('/') + style);
    if (found != mStyles.constEnd() && found->automatic)
        return found->parent;
    return style;
}

QString FlatDocument::fontFamily(const QString &fontName) const
{
    return mFonts.value(fontName);
}

QHash<QString, QString> FlatDocument::pageLayout(const QString &masterPage) const
{
    // Two lookups, master page to layout name to properties.
    return mPageLayouts.value(mMasterPages.value(masterPage));
}

double FlatDocument::inches(const QString &length)
{
    static const QList<QPair<QString, double>> units = {
        {QStringLiteral("in"), 1.0},        {QStringLiteral("pt"), 1.0 / 72},
        {QStringLiteral("pc"), 1.0 / 6},    {QStringLiteral("cm"), 1.0 / 2.54},
        {QStringLiteral("mm"), 1.0 / 25.4},
    };
    // "13.6pt" gives 13.6 / 72 = 0.1889 and "0.48cm" gives 0.48 / 2.54 = 0.1890. A word that
    // merely ends like a unit, such as "margin", fails to parse as a number and falls through to
    // NaN.
    for (const auto &[unit, factor] : units) {
        if (!length.endsWith(unit))
            continue;
        bool ok = false;
        const double value = length.chopped(unit.size()).toDouble(&ok);
        if (ok)
            return value * factor;
    }
    return std::numeric_limits<double>::quiet_NaN();
}
