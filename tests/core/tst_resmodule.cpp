/*
 * Tests the reader that takes numbered texts from the string resources of Windows modules, in the
 * 32-bit and the 64-bit format. Good fixture modules show which texts must come back; damaged, cut
 * and flipped copies show that bad input gives an empty catalogue or, at worst, no crash. Locate
 * walks a good module once and notes where its fields lie, and Put then spoils a single field in a
 * copy. The fixtures have to be built before the tests run.
 */
#include "core/ResModule.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdint>

namespace {

QString Fixture(const QString &name)
{
    return QStringLiteral(ZRL8_TEST_BINARY_DIR "/") + name;
}

// A file that cannot be opened gives an empty array, the same as an empty file, so callers must
// check before they use offsets into it.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Reads a little-endian number of up to four bytes, starting from its highest byte: 0B 02 with
// width 2 gives 0x20B. The caller must make sure that offset + width lies within the array.
std::uint32_t Get(const QByteArray &bytes, qsizetype offset, int width)
{
    std::uint32_t value = 0;
    // The cast to unsigned char below keeps a byte such as 0x80 from being sign-extended over the
    // bits already gathered.
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    return value;
}

// The reverse of Get: writes the lowest byte first and changes exactly width bytes, so the module
// keeps its size.
void Put(QByteArray &bytes, qsizetype offset, int width, std::uint32_t value)
{
    for (int i = 0; i < width; ++i, value >>= 8)
        bytes[offset + i] = static_cast<char>(value & 0xFF);
}

// Where the fields on the way to the first string block lie in a good module,
// so that a test can damage one of them at a time.
struct Layout {
    // The fields here are file offsets, not the values found there. This one is fixed by the MZ
    // header and holds the offset of the PE header.
    qsizetype peOffsetField = 0x3C;
    qsizetype sectionCountField = 0;
    qsizetype optionalSizeField = 0;
    qsizetype magicField = 0;
    qsizetype directoryCountField = 0;
    qsizetype resourceRvaField = 0;
    qsizetype sectionRawOffsetField = 0;
    qsizetype rootIdCountField = 0;
    qsizetype typeTargetField = 0;
    qsizetype blockTargetField = 0;
    qsizetype languageTargetField = 0;
    qsizetype dataRvaField = 0;
    qsizetype dataSizeField = 0;
    qsizetype firstLengthField = 0;
};

// Follows the headers to the resource section, then the directory tree down to the first string
// block. It relies on a well-formed module with string resources and must be given the good bytes,
// before any damage is done.
Layout Locate(const QByteArray &m)
{
    Layout l;
    const qsizetype pe = Get(m, l.peOffsetField, 4);
    // Skips the four-byte PE signature. The COFF header behind it has 20 bytes, so the optional
    // header starts with its magic number at coff + 20.
    const qsizetype coff = pe + 4;
    l.sectionCountField = coff + 2;
    l.optionalSizeField = coff + 16;
    l.magicField = coff + 20;
    // 0x20B marks the 64-bit format and 0x10B the 32-bit one. Their optional headers differ in
    // length ahead of the directory count, hence 108 or 92.
    const bool wide = Get(m, l.magicField, 2) == 0x20B;
    l.directoryCountField = l.magicField + (wide ? 108 : 92);
    // Past the four-byte count, directory entries take eight bytes; resources have index 2.
    l.resourceRvaField = l.directoryCountField + 4 + 2 * 8;
    const std::uint32_t resourceRva = Get(m, l.resourceRvaField, 4);

    // The section table starts where the optional header ends by its own stated size, not at a
    // fixed place.
    const qsizetype table = l.magicField + Get(m, l.optionalSizeField, 2);
    std::uint32_t sectionRva = 0;
    qsizetype sectionRaw = 0;
    for (qsizetype i = 0; i < Get(m, l.sectionCountField, 2); ++i) {
        const qsizetype at = table + i * 40;
        const std::uint32_t va = Get(m, at + 12, 4);
        // Compares with the size of the data in the file (+16), so the section found really holds
        // the bytes at that address.
        if (resourceRva >= va && resourceRva < va + Get(m, at + 16, 4)) {
            l.sectionRawOffsetField = at + 20;
            sectionRva = va;
            sectionRaw = Get(m, at + 20, 4);
        }
    }
    // Turns a memory address into a file offset: with the section at address 0x3000 and its data
    // at 0x400, address 0x3010 gives 0x410. Valid only for addresses in the resource section.
    const auto fileOffset = [&](std::uint32_t rva) { return sectionRaw + (rva - sectionRva); };
    const qsizetype root = fileOffset(resourceRva);
    // The top bit of a target says that it leads to another directory; the other 31 bits are an
    // offset from the root.
    constexpr std::uint32_t mask = 0x7FFFFFFF;

    l.rootIdCountField = root + 14;
    // A directory has a 16-byte header, whose last two bytes count the entries with an ID. Entries
    // take eight bytes, ID first and target second.
    qsizetype entry = root + 16;
    // Type 6 is the string table. The search has no other end, so the module must contain one.
    while (Get(m, entry, 4) != 6)
        entry += 8;
    l.typeTargetField = entry + 4;
    const qsizetype typeDir = root + (Get(m, l.typeTargetField, 4) & mask);
    l.blockTargetField = typeDir + 16 + 4;
    const qsizetype languageDir = root + (Get(m, l.blockTargetField, 4) & mask);
    l.languageTargetField = languageDir + 16 + 4;
    // On the language level the target leads to data, so its top bit is clear and needs no
    // masking.
    const qsizetype dataEntry = root + Get(m, l.languageTargetField, 4);
    l.dataRvaField = dataEntry;
    l.dataSizeField = dataEntry + 4;
    // Unlike the targets above, the data entry holds a memory address and needs converting. The
    // block begins with the length of its first string.
    l.firstLengthField = fileOffset(Get(m, l.dataRvaField, 4));
    return l;
}

// Numbers worth asking a damaged module for: every text of the good module
// and a few around them.
const QList<int> ProbeNumbers
    = { 0, 10, 50, 98, 99, 100, 149, 150, 151, 200, 201, 202, 203, 204, 455, 456, 457 };

} // namespace

class TestResModule : public QObject {
    Q_OBJECT

private slots:
    void readsTexts_data();
    void readsTexts();
    void thirtyTwoAndSixtyFourBitModulesAgree();
    void unreadableFilesGiveNothing_data();
    void unreadableFilesGiveNothing();
    void oversizedFileIsRefused();
    void damagedFieldsGiveEmptyCatalogue_data();
    void damagedFieldsGiveEmptyCatalogue();
    void truncatedModulesNeverGiveWrongTexts();
    void flippedBytesNeverCrash();
};

void TestResModule::readsTexts_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("text");

    // Strings are stored in blocks of 16: number n lies in the block starting at n / 16 * 16. So
    // 96 shares the block 96 to 111 with 99, 143 ends the block 128 to 143, and 150 shares the
    // block 144 to 159 with 151. Asking for a number that is missing from a present block and for
    // one whose block is missing takes different paths.
    for (const QString &module : { QStringLiteral("lang_basic.lng"), QStringLiteral("lang_basic32.lng") }) {
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s %s", qPrintable(module), name);
        };
        row("highest number") << module << 10 << true << QString("456");
        row("below the catalogue") << module << 50 << true << QString("below the catalogue");
        row("first of its block") << module << 96 << false << QString();
        row("block of 99") << module << 99 << true << QString("first");
        row("missing inside a block") << module << 150 << false << QString();
        row("last of a block") << module << 143 << false << QString();
        row("after the gap") << module << 151 << true << QString("after the gap");
        row("non-ASCII") << module << 201 << true
                         << QString::fromUtf8("Relais schalten: Ä Ö Ü ß € — Ωμέγα, 継電器");
        row("escapes") << module << 203 << true << QString("Tab\tand \"quotes\"");
        // A block stores a missing string as length 0, so an empty text cannot be told from an
        // absent one and counts as absent.
        row("zero-length text") << module << 204 << false << QString();
        row("block never written") << module << 5000 << false << QString();
        row("negative number") << module << -1 << false << QString();
        // Cut to 16 bits, 65536 would turn into 0 and 65536 + 99 into 99, which does have a text;
        // both must be refused instead.
        row("past 16 bits") << module << 65536 << false << QString();
        row("far past 16 bits") << module << 65536 + 99 << false << QString();
    }
    for (const QString &module :
        { QStringLiteral("lang_languages.lng"), QStringLiteral("lang_languages32.lng") }) {
        // A block takes its texts from its first language and is not filled up from another: 101
        // stays absent though the other language has it, while 10 is found because its block
        // exists in one language only.
        QTest::addRow("%s: first language", qPrintable(module))
            << module << 100 << true << QString("Deutsche Beschriftung");
        QTest::addRow("%s: block in one language", qPrintable(module))
            << module << 10 << true << QString("456");
        QTest::addRow("%s: text only the other language has", qPrintable(module))
            << module << 101 << false << QString();
    }
}

void TestResModule::readsTexts()
{
    QFETCH(QString, module);
    QFETCH(int, number);
    QFETCH(bool, present);
    QFETCH(QString, text);

    const ResourceStrings strings = ResourceStrings::FromFile(Fixture(module));
    QVERIFY(!strings.IsEmpty());
    const std::optional<QString> got = strings.Text(number);
    QCOMPARE(got.has_value(), present);
    if (present)
        QCOMPARE(*got, text);
}

void TestResModule::thirtyTwoAndSixtyFourBitModulesAgree()
{
    const QByteArray wide = ReadAll(Fixture("lang_basic.lng"));
    const QByteArray narrow = ReadAll(Fixture("lang_basic32.lng"));
    // Make sure the two really are the two formats.
    QCOMPARE(Get(wide, Locate(wide).magicField, 2), 0x20Bu);
    // If both fixtures were built in the same format, the comparison below would prove nothing.
    QCOMPARE(Get(narrow, Locate(narrow).magicField, 2), 0x10Bu);

    const ResourceStrings a = ResourceStrings::FromBytes(wide);
    const ResourceStrings b = ResourceStrings::FromBytes(narrow);
    int present = 0;
    for (int number = 0; number < 1200; ++number) {
        QCOMPARE(a.Text(number), b.Text(number));
        // Two empty catalogues would agree as well; the count makes sure that texts were really
        // compared.
        present += a.Text(number).has_value();
    }
    QCOMPARE(present, 14);
}

void TestResModule::unreadableFilesGiveNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("content"); // written to path first unless null

    QTest::newRow("missing file") << QString("no such module.lng") << QByteArray();
    QTest::newRow("a folder") << QString(".") << QByteArray();
    // An empty but non-null array: the file gets created with no bytes in it. A null array leaves
    // the path untouched.
    QTest::newRow("empty file") << QString("empty.lng") << QByteArray("");
    QTest::newRow("text file") << QString("text.lng") << QByteArray("10, \"456\"\n100, \"ZRL 8\"\n");
    // Two bytes match the signature, but the file ends long before the offset field at 0x3C.
    QTest::newRow("MZ and nothing else") << QString("mz.lng") << QByteArray("MZ");
    QTest::newRow("a picture") << QStringLiteral(ZRL8_RUNTIME_DIR "/varnik.jpg") << QByteArray();
}

void TestResModule::unreadableFilesGiveNothing()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, content);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString full = QDir::isAbsolutePath(path) ? path : dir.filePath(path);
    // The inner scope closes the file, so its content is on disk before the reader opens it.
    if (!content.isNull()) {
        QFile file(full);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const ResourceStrings strings = ResourceStrings::FromFile(full);
    QVERIFY(strings.IsEmpty());
    QVERIFY(!strings.Text(10));
}

void TestResModule::oversizedFileIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("big.lng"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The module itself is good, so only the size can be the reason for the refusal.
    file.write(ReadAll(Fixture("lang_basic.lng")));
    // Sparse on the file systems we build on, so this costs no disk space.
    QVERIFY(file.resize(ResourceStrings::MaxFileSize + 1));
    file.close();
    QVERIFY(ResourceStrings::FromFile(file.fileName()).IsEmpty());

    // Exactly at the limit the file is read, and the zeros appended to the module do no harm.
    QVERIFY(file.resize(ResourceStrings::MaxFileSize));
    QCOMPARE(ResourceStrings::FromFile(file.fileName()).Text(100), QString("Main caption"));
}

void TestResModule::damagedFieldsGiveEmptyCatalogue_data()
{
    QTest::addColumn<QByteArray>("module");

    for (const QString &name : { QStringLiteral("lang_basic.lng"), QStringLiteral("lang_basic32.lng") }) {
        const QByteArray good = ReadAll(Fixture(name));
        // Locate reads at fixed offsets and needs real content, so a fixture that could not be
        // read has to stop here.
        QVERIFY(!good.isEmpty());
        const Layout l = Locate(good);
        // Damages a fresh copy for each row, so a row tests one wrong field at a time.
        const auto row = [&](const char *what, qsizetype field, int width, std::uint32_t value) {
            QByteArray bad = good;
            Put(bad, field, width, value);
            QTest::addRow("%s: %s", qPrintable(name), what) << bad;
        };
        const std::uint32_t size = static_cast<std::uint32_t>(good.size());
        // Put writes the low byte first, so this puts 5A 4D in the file, the two letters in the
        // wrong order.
        row("no MZ", 0, 2, 0x4D5A);
        // Values this close to the top catch sums made in 32 bits: 0xFFFFFFF0 + 24 would wrap
        // round to 8 and seem to lie inside the file.
        row("PE header past the end", l.peOffsetField, 4, 0xFFFFFFF0);
        // Only two of the four signature bytes are left at that offset.
        row("PE header in the last bytes", l.peOffsetField, 4, size - 2);
        row("unknown optional header", l.magicField, 2, 0x10C);
        row("optional header past the end", l.optionalSizeField, 2, 0xFFFF);
        // The optional header ends right before the resource entry, though the directory count
        // still claims that the entry exists.
        row("optional header without the resource entry", l.optionalSizeField, 2,
            static_cast<std::uint32_t>(l.resourceRvaField - l.magicField));
        // Two directories are indices 0 and 1; resources would be index 2.
        row("two data directories only", l.directoryCountField, 4, 2);
        row("section table past the end", l.sectionCountField, 2, 0xFFFF);
        row("no sections", l.sectionCountField, 2, 0);
        row("resources outside every section", l.resourceRvaField, 4, 0x7FFFFFF0);
        row("section data past the end", l.sectionRawOffsetField, 4, 0xFFFFFF00);
        row("section data in the last byte", l.sectionRawOffsetField, 4, size - 1);
        row("root directory with 65535 entries", l.rootIdCountField, 2, 0xFFFF);
        row("type directory outside", l.typeTargetField, 4, 0xFFFFFFF0);
        // The offset stays right and only the top bit is cleared, so the entry claims to lead to
        // data where a directory is needed.
        row("type entry names data", l.typeTargetField, 4, Get(good, l.typeTargetField, 4) & 0x7FFFFFFF);
        row("block directory outside", l.blockTargetField, 4, 0x8FFFFFF0);
        // The top bit with offset 0 leads back to the root, a loop in the tree that must not be
        // followed as if it were a language directory.
        row("block directory is the root", l.blockTargetField, 4, 0x80000000);
        row("language entry names a directory", l.languageTargetField, 4,
            Get(good, l.languageTargetField, 4) | 0x80000000);
        row("data entry outside", l.languageTargetField, 4, 0x7FFFFFF0);
        row("string data outside the file", l.dataRvaField, 4, 0xFFFFFFF0);
        row("string data larger than its section", l.dataSizeField, 4, 0x7FFFFFFF);
        // A block has 16 length fields of two bytes, so even one without any text needs 32 bytes.
        row("string data shorter than its texts", l.dataSizeField, 4, 6);
        // 65535 characters of two bytes are far more than the block holds.
        row("string length past its block", l.firstLengthField, 2, 0xFFFF);
    }
}

void TestResModule::damagedFieldsGiveEmptyCatalogue()
{
    QFETCH(QByteArray, module);
    const ResourceStrings strings = ResourceStrings::FromBytes(module);
    QVERIFY(strings.IsEmpty());
    for (int number : ProbeNumbers)
        QVERIFY2(!strings.Text(number), qPrintable(QString::number(number)));
}

void TestResModule::truncatedModulesNeverGiveWrongTexts()
{
    for (const QString &name : { QStringLiteral("lang_basic.lng"), QStringLiteral("lang_basic32.lng") }) {
        const QByteArray good = ReadAll(Fixture(name));
        const ResourceStrings whole = ResourceStrings::FromBytes(good);
        const Layout l = Locate(good);
        // A cut into the first string block must leave nothing; a cut behind
        // all the strings may keep them, but only as they were.
        const qsizetype firstBlockEnd = l.firstLengthField + Get(good, l.dataSizeField, 4);
        // Tries each shorter length, from nothing up to one byte less than the whole module.
        for (qsizetype length = 0; length < good.size(); ++length) {
            // Takes a view of the good bytes, so they are not copied for each of the many cuts.
            const ResourceStrings cut = ResourceStrings::FromBytes(QByteArrayView(good).first(length));
            if (length < firstBlockEnd)
                QVERIFY2(cut.IsEmpty(), qPrintable(QString::number(length)));
            if (cut.IsEmpty())
                continue;
            for (int number : ProbeNumbers)
                QCOMPARE(cut.Text(number), whole.Text(number));
        }
    }
}

void TestResModule::flippedBytesNeverCrash()
{
    // Under the sanitizers this shows that no flipped byte makes the reader
    // step outside the module; in a plain build it shows there is no crash.
    const QByteArray good = ReadAll(Fixture("lang_basic.lng"));
    int stillReadable = 0;
    for (qsizetype at = 0; at < good.size(); ++at) {
        // The lowest bit makes a small change to a count or offset, the highest a large one or a
        // changed sign, and 0xFF turns all eight bits over.
        for (char pattern : { char(0x01), char(0x80), char(0xFF) }) {
            QByteArray bad = good;
            bad[at] = static_cast<char>(bad[at] ^ pattern);
            const ResourceStrings strings = ResourceStrings::FromBytes(bad);
            // Asking for the texts matters as much as loading: it makes the reader use whatever
            // offsets and lengths it took from the damaged module.
            for (int number : ProbeNumbers)
                stillReadable += strings.Text(number).has_value();
        }
    }
    // Most bytes are padding or text, so most flipped modules still read.
    QVERIFY(stillReadable > 0);
}

QTEST_MAIN(TestResModule)
#include "tst_resmodule.moc"
