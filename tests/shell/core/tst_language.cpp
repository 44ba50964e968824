/*
 * Loads language modules and checks which text GetLangText gives for a number. LoadLanguage
 * replaces a catalogue that all calls share, so each test loads what it needs before it asks. A
 * number without a text gives an empty string, and that is also how a missing module or an
 * unusable one shows. The small modules come from the test build folder, while the last test reads
 * the shipped english.lng.
 */
#include "shell/core/Language.h"

#include <QtTest>

namespace {

QString Module(const QString &name)
{
    return QStringLiteral(ZRL8_TEST_BINARY_DIR "/") + name;
}

// Every number a window of the program asks for.
QList<int> CatalogueNumbers()
{
    QList<int> numbers;
    // Both ends belong to the range: range(180, 184) adds five numbers.
    const auto range = [&](int first, int last) {
        for (int n = first; n <= last; ++n)
            numbers.append(n);
    };
    range(100, 110);
    range(120, 155);
    range(162, 169);
    range(180, 184);
    range(211, 214);
    range(216, 223);
    range(232, 234);
    range(300, 308);
    range(450, 456);
    return numbers;
}

} // namespace

class TestLanguage : public QObject {
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
    void longTextsAreCut();
    void missingModuleClearsEarlierTexts();
    void shippedModuleCoversTheCatalogue();
};

void TestLanguage::lookup_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");

    // Both modules must give the same answers, so every row below is made once for each.
    for (const QString &basic : { QStringLiteral("lang_basic.lng"), QStringLiteral("lang_basic32.lng") }) {
        // The module's name goes into the row's name, which would otherwise occur twice.
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", qPrintable(basic), name);
        };
        row("first number") << basic << 99 << QString("first");
        row("caption") << basic << 100 << QString("Main caption");
        row("missing inside the range") << basic << 150 << QString();
        row("neighbour of the gap") << basic << 151 << QString("after the gap");
        row("highest number") << basic << 456 << QString("last");
        row("one past the highest") << basic << 457 << QString();
        // The lowest number with a text is 99; 10, 50, 98, zero and negative numbers all give
        // nothing.
        row("the highest number itself") << basic << 10 << QString();
        row("below the catalogue") << basic << 50 << QString();
        row("just below the catalogue") << basic << 98 << QString();
        row("zero") << basic << 0 << QString();
        row("negative") << basic << -1 << QString();
        row("past the table") << basic << 5000 << QString();
        row("non-ASCII") << basic << 201 << QString::fromUtf8("Relais schalten: Ä Ö Ü ß € — Ωμέγα, 継電器");
    }

    // The highest number of this module is 250, so 251 is already past the end, and so is 300,
    // which a window does ask for.
    QTest::newRow("blanks, sign and letters: last")
        << QString("lang_prefix.lng") << 250 << QString("two hundred fifty");
    QTest::newRow("blanks, sign and letters: first") << QString("lang_prefix.lng") << 99 << QString("first");
    QTest::newRow("blanks, sign and letters: past") << QString("lang_prefix.lng") << 251 << QString();
    QTest::newRow("blanks, sign and letters: a window's") << QString("lang_prefix.lng") << 300 << QString();
    QTest::newRow("no number") << QString("lang_letters.lng") << 100 << QString();
    QTest::newRow("no number: first") << QString("lang_letters.lng") << 99 << QString();
    QTest::newRow("negative") << QString("lang_negative.lng") << 100 << QString();
    // A module whose highest number lies below 99 offers no texts at all, not even under that
    // number.
    QTest::newRow("below 99") << QString("lang_small.lng") << 99 << QString();
    QTest::newRow("below 99: its own number") << QString("lang_small.lng") << 98 << QString();
    QTest::newRow("past the table: first") << QString("lang_huge.lng") << 99 << QString("first");
    QTest::newRow("past the table: inside") << QString("lang_huge.lng") << 1000 << QString("one thousand");
    // The table has 1000 places, for 99 to 1098, since 1098 - 99 + 1 = 1000. A module that goes up
    // to 2000 is cut off there, not refused.
    QTest::newRow("past the table: last slot") << QString("lang_huge.lng") << 1098 << QString("last slot");
    QTest::newRow("past the table: one more") << QString("lang_huge.lng") << 1099 << QString();
    QTest::newRow("past the table: the highest") << QString("lang_huge.lng") << 2000 << QString();
    // A highest number too large for 32 bits must also end at the last slot, without wrapping
    // round.
    QTest::newRow("beyond 32 bits: first") << QString("lang_overflow.lng") << 99 << QString("first");
    QTest::newRow("beyond 32 bits: last slot")
        << QString("lang_overflow.lng") << 1098 << QString("last slot");
    QTest::newRow("missing module") << QString("no such module.lng") << 100 << QString();
}

void TestLanguage::lookup()
{
    QFETCH(QString, module);
    QFETCH(int, number);
    QFETCH(QString, text);

    LoadLanguage(Module(module));
    QCOMPARE(GetLangText(number), text);
}

void TestLanguage::longTextsAreCut()
{
    LoadLanguage(Module("lang_basic.lng"));
    QString digits;
    // Builds 0123456789 over and over up to 254 characters, the most a text may have; a shift or
    // loss anywhere would show.
    for (int i = 0; i < 254; ++i)
        digits += QChar(u'0' + i % 10);
    QCOMPARE(GetLangText(200), digits);

    // A character made of two UTF-16 units that would be split by the cut
    // goes as a whole.
    QCOMPARE(GetLangText(202), QString(253, u'b'));
}

void TestLanguage::missingModuleClearsEarlierTexts()
{
    LoadLanguage(Module("lang_basic.lng"));
    QCOMPARE(GetLangText(100), QString("Main caption"));
    // A failed load must empty the catalogue; the caption read just before may not linger.
    LoadLanguage(Module("no such module.lng"));
    QCOMPARE(GetLangText(100), QString());

    // A smaller catalogue after a larger one keeps nothing of the larger.
    LoadLanguage(Module("lang_basic.lng"));
    // The first module reaches 456 and this one 250, so 456 would show a leftover beyond the end
    // and 100 one within the range.
    LoadLanguage(Module("lang_prefix.lng"));
    QCOMPARE(GetLangText(100), QString());
    QCOMPARE(GetLangText(456), QString());
}

void TestLanguage::shippedModuleCoversTheCatalogue()
{
    LoadLanguage(QStringLiteral(ZRL8_RUNTIME_DIR "/english.lng"));
    for (int number : CatalogueNumbers()) {
        const QString text = GetLangText(number);
        // A text of blanks alone counts as missing too, and the message names the number to look
        // for.
        QVERIFY2(!text.trimmed().isEmpty(), qPrintable(QStringLiteral("text %1 is empty").arg(number)));
        QVERIFY2(text.size() <= 254, qPrintable(QStringLiteral("text %1 is too long").arg(number)));
    }
}

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
