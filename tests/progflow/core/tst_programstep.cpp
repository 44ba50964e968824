/*
 * Checks the step functions that need no window: conversion between fields and milliseconds,
 * digits of a step number, typed numbers, LED columns and the file image. EncodeAbl, DecodeAbl and
 * ReadAblBytes agree on one layout, four mark bytes followed by records of ten bytes whose words
 * have the low byte first. Each table method supplies the rows that the test of the same name
 * fetches.
 */
#include "progflow/core/AblFormat.h"
#include "progflow/core/ProgramStep.h"

#include <QTest>

using namespace std::chrono_literals;

// Lets the enum travel in a QVariant, as the columns of a test table do.
Q_DECLARE_METATYPE(AblError)

class tst_ProgramStep : public QObject {
    Q_OBJECT
private slots:
    void duration_data();
    void duration();
    void lasting_data();
    void lasting();
    void numberCells_data();
    void numberCells();
    void editorNumber_data();
    void editorNumber();
    void ledColumn_data();
    void ledColumn();
    void encodedImage();
    void decodeKeepsWholeRecordsOnly_data();
    void decodeKeepsWholeRecordsOnly();
    void decodeRejectsWrongMark_data();
    void decodeRejectsWrongMark();
    void extremesRoundTrip();
    void readerLimitsAndWords_data();
    void readerLimitsAndWords();
};

void tst_ProgramStep::duration_data()
{
    QTest::addColumn<ProgramStep>("step");
    QTest::addColumn<qint64>("ms");
    // The initialisers run in the order pattern, reserved byte, hours, minutes, seconds,
    // milliseconds.
    QTest::newRow("new step") << ProgramStep {} << qint64(0);
    QTest::newRow("5 s") << ProgramStep { 0, 0, 0, 0, 5, 0 } << qint64(5000);
    QTest::newRow("5 ms lengthen") << ProgramStep { 0, 0, 0, 0, 5, 5 } << qint64(5005);
    // A field may exceed 59: 75 minutes stay in the minutes field and still count in full.
    QTest::newRow("75 min") << ProgramStep { 0, 0, 0, 75, 0, 0 } << qint64(75 * 60000);
    QTest::newRow("300 s") << ProgramStep { 0, 0, 0, 0, 300, 0 } << qint64(300000);
    QTest::newRow("all fields") << ProgramStep { 0, 0, 1, 2, 3, 4 } << qint64(3600000 + 120000 + 3000 + 4);
    // The hours alone make 235926000000 ms, far past 32 bits, hence the LL suffixes and the 64-bit
    // result.
    QTest::newRow("largest") << ProgramStep { 0, 0, 65535, 65535, 65535, 65535 }
                             << qint64(65535LL * 3600000 + 65535LL * 60000 + 65535LL * 1000 + 65535);
}

void tst_ProgramStep::duration()
{
    QFETCH(ProgramStep, step);
    QFETCH(qint64, ms);
    QCOMPARE(StepDuration(step).count(), ms);
}

void tst_ProgramStep::lasting_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<ProgramStep>("step");
    QTest::newRow("none") << qint64(0) << ProgramStep { 9, 0, 0, 0, 0, 0 };
    QTest::newRow("1.5 s") << qint64(1500) << ProgramStep { 9, 0, 0, 0, 1, 500 };
    // The split carries upwards, so 75 minutes become 1 hour and 15 minutes.
    QTest::newRow("75 min as the window shows it") << qint64(75 * 60000) << ProgramStep { 9, 0, 1, 15, 0, 0 };
    QTest::newRow("all fields") << qint64(3600000 + 120000 + 3000 + 4) << ProgramStep { 9, 0, 1, 2, 3, 4 };
    // The hours field is full at 65535, so the remaining 61 minutes cannot become another hour and
    // stay in the minutes field.
    QTest::newRow("full hours spill into minutes")
        << qint64(65535LL * 3600000 + 61 * 60000) << ProgramStep { 9, 0, 65535, 61, 0, 0 };
    QTest::newRow("longest") << qint64(LongestStepMs) << ProgramStep { 9, 0, 65535, 65535, 65535, 65535 };
}

void tst_ProgramStep::lasting()
{
    QFETCH(qint64, ms);
    QFETCH(ProgramStep, step);
    QCOMPARE(StepLasting(9, ms), step);
    // Duration undoes the split. The other way round need not hold: a step of 75 minutes comes
    // back as 1 hour 15.
    QCOMPARE(StepDuration(step).count(), ms);
}

void tst_ProgramStep::numberCells_data()
{
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QList<int>>("cells");
    // Five cells, right-aligned and filled with zeros on the left.
    QTest::newRow("1") << qint64(1) << QList<int> { 0, 0, 0, 0, 1 };
    QTest::newRow("7") << qint64(7) << QList<int> { 0, 0, 0, 0, 7 };
    QTest::newRow("12") << qint64(12) << QList<int> { 0, 0, 0, 1, 2 };
    QTest::newRow("99999") << qint64(99999) << QList<int> { 9, 9, 9, 9, 9 };
    // A number of six digits loses its last digit, not its first: 123456 shows as 12345.
    QTest::newRow("100000 keeps first five") << qint64(100000) << QList<int> { 1, 0, 0, 0, 0 };
    QTest::newRow("123456 keeps first five") << qint64(123456) << QList<int> { 1, 2, 3, 4, 5 };
}

void tst_ProgramStep::numberCells()
{
    QFETCH(qint64, number);
    QFETCH(QList<int>, cells);
    const auto got = StepNumberCells(number);
    QCOMPARE(QList<int>(got.begin(), got.end()), cells);
}

void tst_ProgramStep::editorNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("digits") << "42" << 42;
    QTest::newRow("stops at letter") << "7x" << 7;
    QTest::newRow("letter alone") << "a" << 0;
    QTest::newRow("empty") << "" << 0;
    // The result is an unsigned 16-bit word, so -1 wraps to 65535.
    QTest::newRow("minus one") << "-1" << 65535;
    // The sign counts only if the whole text is a number: cut short at the x, this gives 1 and not
    // 65535.
    QTest::newRow("minus cut short") << "-1x" << 1;
    QTest::newRow("minus alone") << "-" << 0;
    QTest::newRow("plus") << "+9" << 9;
    QTest::newRow("leading blanks") << "  8" << 8;
    QTest::newRow("dollar hex") << "$1F" << 31;
    QTest::newRow("x hex") << "xA" << 10;
    QTest::newRow("X hex") << "Xff" << 255;
    QTest::newRow("0x hex") << "0x10" << 16;
    QTest::newRow("0X hex") << "0X1g" << 1;
    QTest::newRow("prefix without digits") << "$" << 0;
    // A sign and a hex prefix do not combine, so nothing is read.
    QTest::newRow("sign then hex prefix") << "-$1" << 0;
    // 65537 is 0x10001, whose low 16 bits are 1.
    QTest::newRow("low 16 bits") << "65537" << 1;
    QTest::newRow("largest") << "65535" << 65535;
}

void tst_ProgramStep::editorNumber()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(int(ReadEditorNumber(text)), value);
}

void tst_ProgramStep::ledColumn_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("bit");
    // The first column starts at 61 and is 14 pixels wide, up to 74; the last one, 165 to 179, has
    // 15.
    QTest::newRow("60 left of the LEDs") << 60 << -1;
    QTest::newRow("0") << 0 << -1;
    QTest::newRow("61 channel 1") << 61 << 0;
    QTest::newRow("74 channel 1") << 74 << 0;
    QTest::newRow("75 channel 2") << 75 << 1;
    QTest::newRow("165 channel 8") << 165 << 7;
    QTest::newRow("179 channel 8") << 179 << 7;
    // Right of the LEDs the result is 8 and not -1, so a caller that needs a real channel must
    // check both ends.
    QTest::newRow("180 beyond") << 180 << 8;
}

void tst_ProgramStep::ledColumn()
{
    QFETCH(int, x);
    QFETCH(int, bit);
    QCOMPARE(LedColumnAt(x), bit);
}

void tst_ProgramStep::encodedImage()
{
    // An empty program is still a valid file: the mark alone.
    QCOMPARE(EncodeAbl({}), QByteArray("ZRL8"));
    const std::vector<ProgramStep> steps { { 0x81, 0x77, 0x0102, 0x0304, 0x0506, 0xFFFE },
        { 0xFF, 0, 1, 0, 0, 0 } };
    // The reserved byte 0x77 is written as 00, and 0x0102 becomes the bytes 02 01.
    const QByteArray expected = QByteArray("ZRL8") + QByteArray::fromHex("81 00 0201 0403 0605 FEFF")
        + QByteArray::fromHex("FF 00 0100 0000 0000 0000");
    QCOMPARE(EncodeAbl(steps).toHex(' '), expected.toHex(' '));
}

void tst_ProgramStep::decodeKeepsWholeRecordsOnly_data()
{
    QTest::addColumn<int>("tail");
    // Tails of 0 to 9 bytes are the lengths that do not complete a record; a tenth byte would make
    // a third step.
    for (int tail = 0; tail <= 9; ++tail)
        QTest::addRow("tail %d", tail) << tail;
}

void tst_ProgramStep::decodeKeepsWholeRecordsOnly()
{
    QFETCH(int, tail);
    QByteArray bytes = QByteArray("ZRL8") + QByteArray::fromHex("05 AA 0100 0200 0300 0400")
        + QByteArray::fromHex("06 00 0000 0000 0900 0000");
    bytes += QByteArray(tail, '\x7F');
    const auto steps = DecodeAbl(bytes);
    QVERIFY(steps);
    QCOMPARE(steps->size(), std::size_t(2));
    // The reserved byte of a file makes no difference.
    QCOMPARE(steps->at(0), (ProgramStep { 5, 0, 1, 2, 3, 4 }));
    QCOMPARE(steps->at(1), (ProgramStep { 6, 0, 0, 0, 9, 0 }));
}

void tst_ProgramStep::decodeRejectsWrongMark_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("3 bytes") << QByteArray("ZRL");
    QTest::newRow("byte 0") << QByteArray("XRL8");
    QTest::newRow("byte 1") << QByteArray("ZXL8");
    QTest::newRow("byte 2") << QByteArray("ZRX8");
    QTest::newRow("byte 3") << QByteArray("ZRL9");
    QTest::newRow("lower case") << QByteArray("zrl8");
    QTest::newRow("mark after a byte") << QByteArray(" ZRL8");
}

void tst_ProgramStep::decodeRejectsWrongMark()
{
    QFETCH(QByteArray, bytes);
    // The 20 extra bytes are room for two records, so here the mark is what causes the refusal,
    // not a lack of data.
    QVERIFY(!DecodeAbl(bytes + QByteArray(20, '\0')).has_value());
    QVERIFY(!DecodeAbl(bytes).has_value());
}

void tst_ProgramStep::extremesRoundTrip()
{
    // The reserved bytes must be 0 here, since encoding does not keep them and the comparison
    // would fail.
    const std::vector<ProgramStep> steps { { 255, 0, 65535, 65535, 65535, 65535 }, { 0, 0, 0, 0, 0, 0 } };
    const auto back = DecodeAbl(EncodeAbl(steps));
    QVERIFY(back);
    QCOMPARE(*back, steps);
}

void tst_ProgramStep::readerLimitsAndWords_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<AblError>("error");
    QTest::addColumn<QString>("reason");

    const auto largest = static_cast<qsizetype>(AblMaxFileSize);
    const QString tooLarge = QStringLiteral("Too large for a program file (more than 1000000 steps)");
    // The size limit still leaves room for an incomplete record after the last permitted step.
    QTest::newRow("largest program and a trailing piece") << largest << true << AblError::None << QString();
    QTest::newRow("one byte more") << largest + 1 << true << AblError::TooLarge << tooLarge;
    // A file of that size is refused unread, whatever it holds.
    QTest::newRow("one byte more, no mark") << largest + 1 << false << AblError::TooLarge << tooLarge;
    // 14 bytes is the exact size of a mark and one record, so only the mark is wrong.
    QTest::newRow("no mark") << qsizetype(14) << false << AblError::InvalidFileType
                             << QStringLiteral("Invalid file type");
}

void tst_ProgramStep::readerLimitsAndWords()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, marked);
    QFETCH(AblError, error);
    QFETCH(QString, reason);

    // With one byte value throughout, each word is 0x0101 wherever the record lies, so the last
    // step is known in advance.
    QByteArray bytes(size, '\x01');
    if (marked)
        bytes.replace(0, 4, "ZRL8");
    const AblRead read = ReadAblBytes(bytes);
    QCOMPARE(read.Error, error);
    QCOMPARE(read.Reason, reason);
    // A refused file yields no steps at all, not those read so far.
    QCOMPARE(read.Steps.size(), error == AblError::None ? AblMaxSteps : 0);
    if (!read.Steps.empty())
        QCOMPARE(read.Steps.back(), (ProgramStep { 1, 0, 0x0101, 0x0101, 0x0101, 0x0101 }));
}

QTEST_MAIN(tst_ProgramStep)
#include "tst_programstep.moc"
