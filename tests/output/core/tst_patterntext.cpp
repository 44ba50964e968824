/*
 * Pins down which texts ParsePattern takes as a byte: decimal, 0x or 0b digits worth 0 to 255,
 * with nothing before or after them. One table feeds one test, and a refusal is an empty optional.
 */
#include "output/core/PatternText.h"

#include <QTest>

class tst_PatternText : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void tst_PatternText::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value"); // -1: refused

    QTest::newRow("0") << QByteArray("0") << 0;
    QTest::newRow("255") << QByteArray("255") << 255;
    // The value is limited, not the length: these 25 digits are still 7.
    QTest::newRow("leading zeros") << QByteArray("0000000000000000000000007") << 7;
    QTest::newRow("hex") << QByteArray("0xa5") << 0xA5;
    QTest::newRow("HEX") << QByteArray("0XFF") << 0xFF;
    QTest::newRow("hex with zeros") << QByteArray("0x000F") << 0x0F;
    QTest::newRow("binary") << QByteArray("0b10000001") << 0x81;
    QTest::newRow("BINARY") << QByteArray("0B1") << 1;
    QTest::newRow("zero then a digit") << QByteArray("01") << 1;

    QTest::newRow("256") << QByteArray("256") << -1;
    QTest::newRow("0x100") << QByteArray("0x100") << -1;
    QTest::newRow("nine bits") << QByteArray("0b100000000") << -1;
    // This is 2 to the power 32 plus 1, so a 32-bit sum would wrap to 1 and be accepted.
    QTest::newRow("past 32 bits") << QByteArray("4294967297") << -1;
    // Twenty nines do not fit in 64 bits either.
    QTest::newRow("twenty nines") << QByteArray(20, '9') << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("bare 0x") << QByteArray("0x") << -1;
    QTest::newRow("bare 0b") << QByteArray("0b") << -1;
    QTest::newRow("hex digit in decimal") << QByteArray("1a") << -1;
    QTest::newRow("2 in binary") << QByteArray("0b102") << -1;
    QTest::newRow("g in hex") << QByteArray("0xg") << -1;
    QTest::newRow("two prefixes") << QByteArray("0x0x1") << -1;
    QTest::newRow("minus") << QByteArray("-1") << -1;
    QTest::newRow("plus") << QByteArray("+1") << -1;
    QTest::newRow("blank before") << QByteArray(" 1") << -1;
    QTest::newRow("newline after") << QByteArray("5\n") << -1;
    // The explicit length keeps the NUL in the array. Without it the text would end at the 5 and
    // be accepted.
    QTest::newRow("NUL after") << QByteArray("5\0", 2) << -1;
    QTest::newRow("Latin-1 byte") << QByteArray("\xb5") << -1;
}

void tst_PatternText::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    const auto parsed = ParsePattern(text);
    // Compared first, because an empty optional must not be dereferenced.
    QCOMPARE(parsed.has_value(), value >= 0);
    if (parsed)
        QCOMPARE(int(*parsed), value);
}

QTEST_GUILESS_MAIN(tst_PatternText)
#include "tst_patterntext.moc"
