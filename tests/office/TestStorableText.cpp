/*
 * Checks StorableText::from against pairs of input and expected text. The data function builds one
 * row for each case, and Qt Test calls the test function once for each row, so a new case needs
 * only a new row. The rows cover control characters, the code units at the very top of the basic
 * plane, broken surrogate pairs, and text that has to come back unchanged.
 */
#include "platform/office/StorableText.h"

#include <QTest>

// The characters that a Word 97 document cannot hold are left out; all others stay in order.
class TestStorableText : public QObject
{
    Q_OBJECT
private slots:
    void from_data();
    void from();
};

void TestStorableText::from_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    for (char16_t code = 0; code < 0x20; ++code) {
        // Tab, line feed and carriage return survive; the other control codes vanish without a
        // substitute. Code 0x09 between a and b comes back as all three characters, while 0x07
        // leaves "ab".
        const bool kept = code == u'\t' || code == u'\n' || code == u'\r';
        QTest::addRow("a, 0x%02x, b", code)
            << QStringLiteral("a") + QChar(code) + QStringLiteral("b")
            << (kept ? QStringLiteral("a") + QChar(code) + QStringLiteral("b")
                     : QStringLiteral("ab"));
    }
    QTest::newRow("0x00 alone") << QString(QChar(0)) << QString();
    // The literal is split because a hex escape swallows the hex digits after it: written
    // together, \x07A would be the single character 0x7A.
    QTest::newRow("cell marks at both ends") << "\x07"
                                                "Ann\x07"
                                             << "Ann";
    QTest::newRow("several in a row") << QStringLiteral("1\x01\x02\x03\x1f 2") << "1 2";
    QTest::newRow("U+FFFE") << QStringLiteral("x") + QChar(0xFFFE) + QStringLiteral("y") << "xy";
    QTest::newRow("U+FFFF") << QStringLiteral("x") + QChar(0xFFFF) + QStringLiteral("y") << "xy";
    QTest::newRow("lone high surrogate")
        << QStringLiteral("x") + QChar(0xD83D) + QStringLiteral("y") << "xy";
    QTest::newRow("high surrogate at the end") << QStringLiteral("x") + QChar(0xD83D) << "x";
    QTest::newRow("lone low surrogate")
        << QStringLiteral("x") + QChar(0xDE00) + QStringLiteral("y") << "xy";
    QTest::newRow("surrogates the wrong way round")
        << QStringLiteral("x") + QChar(0xDE00) + QChar(0xD83D) + QStringLiteral("y") << "xy";
    // The first high surrogate is followed by another high one, so it has no partner and goes; the
    // second forms a pair with the low one.
    QTest::newRow("two high, then a low: the pair stays")
        << QStringLiteral("x") + QChar(0xD83D) + QChar(0xD83D) + QChar(0xDE00)
        << QStringLiteral("x") + QChar(0xD83D) + QChar(0xDE00);
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, a surrogate pair
    QTest::newRow("character beyond the basic plane") << "a" + face + "b"
                                                      << "a" + face + "b";
    const QString kept = QStringLiteral("DEL \x7f, C1 ") + QChar(0x85) + QStringLiteral(", ") +
                         QChar(0xFFFD) + QChar(0xFDD0) + QChar(0x2028) + QChar(0xA0) +
                         QString::fromUtf8(" Zoë Ωμέγα 山田");
    QTest::newRow("everything else stays") << kept << kept;
    QTest::newRow("empty") << QString() << QString();
}

void TestStorableText::from()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QCOMPARE(StorableText::from(text), stored);
}

QTEST_GUILESS_MAIN(TestStorableText)
#include "TestStorableText.moc"
