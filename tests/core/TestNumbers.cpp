/*
 * Pins down how values are rounded when converted to integers, from plain doubles and from twips
 * at 15 to the pixel. The rows centre on exact halves, where rounding to even differs from
 * rounding away from zero.
 */
#include "core/Numbers.h"
#include "platform/Failure.h"

#include <QTest>

// The program's number conversions: halves to even, overflow as a failure, twips to pixels.
class TestNumbers : public QObject
{
    Q_OBJECT
private slots:
    void roundingHalvesToEven_data();
    void roundingHalvesToEven();
    void twipsToPixels_data();
    void twipsToPixels();
};

void TestNumbers::roundingHalvesToEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("rounded");
    QTest::newRow("10.5") << 10.5 << 10;
    QTest::newRow("11.5") << 11.5 << 12;
    QTest::newRow("51.55") << 51.55 << 52;
    // Rounding away from zero would give -1 here; the even neighbour is 0.
    QTest::newRow("-0.5") << -0.5 << 0;
    QTest::newRow("-1.5") << -1.5 << -2;
    QTest::newRow("291.0") << 291.0 << 291;
    QTest::newRow("2.4999") << 2.4999 << 2;
}

void TestNumbers::roundingHalvesToEven()
{
    QFETCH(double, value);
    QFETCH(int, rounded);
    QCOMPARE(Numbers::toInt32(value), rounded);
    QCOMPARE(int(Numbers::toInt16(value)), rounded);
    // 32767.6 rounds to 32768, one above the 16-bit maximum, and must raise instead of wrapping to
    // a negative number.
    QVERIFY_THROWS_EXCEPTION(Failure, Numbers::toInt16(32767.6));
}

void TestNumbers::twipsToPixels_data()
{
    QTest::addColumn<double>("twips");
    QTest::addColumn<int>("pixels");
    QTest::newRow("whole") << 8040.0 << 536;
    QTest::newRow("just under a pixel") << 14.0 << 1;
    // 337.5 / 15 is 22.5, which goes to 22, while 112.5 / 15 is 7.5 and goes to 8.
    QTest::newRow("half, down to even") << 337.5 << 22;
    QTest::newRow("half, up to even") << 112.5 << 8;
    QTest::newRow("float position") << 1234.56 << 82;
    QTest::newRow("negative") << -22.5 << -2;
}

void TestNumbers::twipsToPixels()
{
    QFETCH(double, twips);
    QFETCH(int, pixels);
    QCOMPARE(Numbers::pixelsFromTwips(twips), pixels);
}

QTEST_GUILESS_MAIN(TestNumbers)
#include "TestNumbers.moc"
