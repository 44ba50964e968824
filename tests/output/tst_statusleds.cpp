/*
 * Renders the LED row with grab and reads one pixel for each LED, so that a picture can be
 * compared as a string of eight characters with channel 1, bit 0, first. ShowState takes a step
 * number and a pattern, and only the pattern may alter the picture.
 */
#include "output/StatusLeds.h"
#include "widgets/Bitmaps.h"

#include <QTest>

namespace {
// The colour at the centre of the LED of each channel.
QString Lit(const QImage &image)
{
    QString lit;
    for (int bit = 0; bit < 8; ++bit) {
        const QRgb pixel = image.pixel(TStatus::LedLeft + TStatus::LedPitch * bit + 7, TStatus::LedTop + 8);
        // A third character marks any other colour, so an LED drawn in the wrong place fails the
        // comparison instead of passing as dark.
        lit += pixel == Bitmap::LedOnColour ? QLatin1Char('*')
            : pixel == Bitmap::LedOffColour ? QLatin1Char('.')
                                            : QLatin1Char('?');
    }
    return lit;
}
} // namespace

class TestStatusLeds : public QObject {
    Q_OBJECT
private slots:
    void newRowIsDark();
    void patternLightsItsChannels_data();
    void patternLightsItsChannels();
    void stepNumberDoesNotChangeThePicture();
};

void TestStatusLeds::newRowIsDark()
{
    TStatus leds;
    QCOMPARE(leds.size(), QSize(123, 19));
    QCOMPARE(Lit(leds.grab().toImage()), QStringLiteral("........"));
}

void TestStatusLeds::patternLightsItsChannels_data()
{
    QTest::addColumn<int>("pattern");
    QTest::addColumn<QString>("lit");
    QTest::newRow("channel 1") << 0x01 << QStringLiteral("*.......");
    QTest::newRow("channel 8") << 0x80 << QStringLiteral(".......*");
    QTest::newRow("all") << 0xFF << QStringLiteral("********");
    // 0x100 has only bit 8 set, which leaves all eight channels at 0.
    QTest::newRow("bit 8 is ignored") << 0x100 << QStringLiteral("........");
    // 0xA5 is 10100101 in binary: bits 0, 2, 5 and 7 are lit.
    QTest::newRow("mixed") << 0xA5 << QStringLiteral("*.*..*.*");
}

void TestStatusLeds::patternLightsItsChannels()
{
    QFETCH(int, pattern);
    QFETCH(QString, lit);
    TStatus leds;
    leds.ShowState(3, pattern);
    QCOMPARE(Lit(leds.grab().toImage()), lit);
}

void TestStatusLeds::stepNumberDoesNotChangeThePicture()
{
    TStatus a;
    TStatus b;
    a.ShowState(1, 0x3C);
    b.ShowState(99, 0x3C);
    QCOMPARE(a.grab().toImage(), b.grab().toImage());
    // The number leaves the picture alone but must still be kept.
    QCOMPARE(b.Step(), 99);
}

QTEST_MAIN(TestStatusLeds)
#include "tst_statusleds.moc"
