/*
 * Checks JPEG decoding from bytes in memory and from a path on disk: the resulting images, the
 * error texts and the size limits. Input is the shipped picture, whole, cut short or with a forged
 * frame header, or small pictures encoded on the spot with libjpeg. Good input is judged by size,
 * format or a few pixels compared with a tolerance; bad input has to return false with the
 * expected reason in the message. The table of failures goes through a temporary file for each
 * row, so it covers the way from disk to message.
 */
#include "widgets/JpegImage.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

const QString ShippedPicture = QStringLiteral(ZRL8_RUNTIME_DIR "/varnik.jpg");

// Gives a null array when the file can't be opened, which the failure table below would take to
// mean that no file should be created.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Encodes pixels (components bytes each) with libjpeg, for the colour spaces
// that are awkward to find as sample files. Errors would end the test program,
// which is acceptable here: the input is ours.
QByteArray Encode(int width, int height, J_COLOR_SPACE space, int components,
    const std::vector<JSAMPLE> &pixels, bool progressive = false)
{
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // The error manager has to be attached before jpeg_create_compress, which may already report
    // errors through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = space;
    // The defaults, including the colour space stored in the file, are derived from
    // in_color_space, so that must be set first; quality and progression then adjust these
    // defaults and must follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPLE *>(pixels.data()) + info.next_scanline * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing writes out the remaining data and stores the final address and length in buffer
    // and size, so neither may be used earlier.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The array takes its own copy: buffer was passed in as null, so libjpeg allocated it with
    // malloc and leaves freeing it to the caller.
    QByteArray result(reinterpret_cast<const char *>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return result;
}

QByteArray Png()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The shipped picture with the size in its frame header replaced.
QByteArray WithSize(QByteArray jpeg, int width, int height)
{
    // FF C0 marks a baseline frame. Two length bytes and one precision byte follow, so the height
    // is at offset 5 and the width at 7, high byte first: 16385 becomes 40 01 in hex. Without the
    // marker the result is null, and a row using it would fail with the wrong reason.
    const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (frame < 0)
        return {};
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height & 0xFF);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}

bool Near(QRgb a, QRgb b)
{
    // JPEG is lossy even at quality 100, so each channel may be off by a few steps; alpha is not
    // compared.
    constexpr int tolerance = 6;
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

class TestJpegImage : public QObject {
    Q_OBJECT

private slots:
    void loadsShippedPicture();
    void decodesGrey();
    void decodesAdobeCmyk();
    void reportsWhyAFileFails_data();
    void reportsWhyAFileFails();
    void refusesOversizedFile();
    void limitsApply();
};

void TestJpegImage::loadsShippedPicture()
{
    QImage image;
    QString error;
    QVERIFY2(LoadJpegImage(ShippedPicture, &image, &error), qPrintable(error));
    QCOMPARE(image.size(), QSize(380, 340));
    QCOMPARE(image.format(), QImage::Format_RGB888);
    QVERIFY(error.isEmpty());
}

void TestJpegImage::decodesGrey()
{
    constexpr int width = 16, height = 8;
    std::vector<JSAMPLE> pixels(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y * width + x] = static_cast<JSAMPLE>(x * 16);
    QImage image;
    QVERIFY(DecodeJpegImage(Encode(width, height, JCS_GRAYSCALE, 1, pixels), &image));
    QCOMPARE(image.format(), QImage::Format_Grayscale8);
    QCOMPARE(image.size(), QSize(width, height));
    QVERIFY(Near(image.pixel(0, 0), qRgb(0, 0, 0)));
    QVERIFY(Near(image.pixel(15, 7), qRgb(240, 240, 240)));
}

void TestJpegImage::decodesAdobeCmyk()
{
    // Four bands of pure cyan, magenta, yellow and black ink, stored inverted
    // as Adobe's applications do (libjpeg writes the Adobe marker for CMYK).
    constexpr int band = 8, width = 4 * band, height = 8;
    const JSAMPLE inks[4][4] = { { 255, 0, 0, 0 }, { 0, 255, 0, 0 }, { 0, 0, 255, 0 }, { 0, 0, 0, 255 } };
    std::vector<JSAMPLE> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                pixels.push_back(static_cast<JSAMPLE>(255 - inks[x / band][c]));
    QImage image;
    QString error;
    QVERIFY2(DecodeJpegImage(Encode(width, height, JCS_CMYK, 4, pixels), &image, &error), qPrintable(error));
    QCOMPARE(image.size(), QSize(width, height));
    const QRgb expected[4] = { qRgb(0, 255, 255), qRgb(255, 0, 255), qRgb(255, 255, 0), qRgb(0, 0, 0) };
    for (int b = 0; b < 4; ++b) {
        // Samples the middle of each band: x = 4, 12, 20 and 28.
        const QRgb got = image.pixel(b * band + band / 2, height / 2);
        QVERIFY2(Near(got, expected[b]), qPrintable(QStringLiteral("band %1: %2").arg(b).arg(got, 8, 16)));
    }
}

void TestJpegImage::reportsWhyAFileFails_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("reason");

    const QByteArray shipped = ReadAll(ShippedPicture);
    QTest::newRow("missing file") << QByteArray() << QString("No such file");
    // An empty literal gives an array that is empty but not null, so this row does create a file,
    // unlike the one above.
    QTest::newRow("empty file") << QByteArray("") << QString("empty");
    QTest::newRow("PNG named .jpg") << Png() << QString("Not a JPEG file");
    QTest::newRow("text named .jpg") << QByteArray("just some text") << QString("Not a JPEG file");
    // libjpeg's own data sources merely warn at a premature end and supply an end marker; these
    // rows demand a failure instead, even for one lost byte.
    QTest::newRow("cut after the header") << shipped.left(700) << QString("Premature end");
    QTest::newRow("cut in the middle") << shipped.left(shipped.size() / 2) << QString("Premature end");
    QTest::newRow("last byte missing") << shipped.chopped(1) << QString("Premature end");
    QTest::newRow("only the start marker") << shipped.left(2) << QString("Premature end");
    QTest::newRow("wider than allowed") << WithSize(shipped, 16385, 10) << QString("too large");
    // Both sides are below the 16385 of the row above, so this one aims at the pixel count, 100
    // million.
    QTest::newRow("more pixels than allowed") << WithSize(shipped, 10000, 10000) << QString("too large");
}

void TestJpegImage::reportsWhyAFileFails()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("picture.jpg");
    if (!content.isNull()) {
        // Leaving this block closes the file, so its content is on disk before loading starts.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A recognisable image goes in, to prove that a failed load leaves the caller's image as it
    // was.
    const QImage before(3, 3, QImage::Format_RGB888);
    QImage image = before;
    QString error;
    QVERIFY(!LoadJpegImage(path, &image, &error));
    QVERIFY2(error.contains(reason, Qt::CaseInsensitive), qPrintable(error));
    QVERIFY2(error.contains(path), qPrintable(error));
    QCOMPARE(image, before);
}

void TestJpegImage::refusesOversizedFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("huge.jpg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ReadAll(ShippedPicture));
    // Sparse on the file systems we build on: a JPEG followed by 64 MiB of zeros.
    QVERIFY(file.resize(64 * 1024 * 1024 + 1));
    file.close();
    QString error;
    QVERIFY(!LoadJpegImage(file.fileName(), nullptr, &error));
    QVERIFY2(error.contains("larger than 64 MiB"), qPrintable(error));
}

void TestJpegImage::limitsApply()
{
    const QByteArray shipped = ReadAll(ShippedPicture);
    QString error;
    QVERIFY(!DecodeJpegImage(shipped, nullptr, &error, { .maxSide = 379 }));
    QVERIFY2(error.contains("380 x 340"), qPrintable(error));
    // The picture has 380 * 340 = 129200 pixels, so this limit is one too low. The next call sets
    // both limits to the exact values and must pass: they are inclusive.
    QVERIFY(!DecodeJpegImage(shipped, nullptr, &error, { .maxPixels = 380 * 340 - 1 }));
    QVERIFY(DecodeJpegImage(shipped, nullptr, &error, { .maxSide = 380, .maxPixels = 380 * 340 }));

    // A progressive picture reads one scan after another; a limit below its
    // number of scans stops it.
    std::vector<JSAMPLE> pixels;
    for (int i = 0; i < 64 * 64; ++i)
        pixels.insert(pixels.end(), { 0, 128, 128 });
    const QByteArray progressive = Encode(64, 64, JCS_RGB, 3, pixels, true);
    // Passing under the default limits shows that the data is sound, so the next failure comes
    // from maxScans; libjpeg's simple progression writes ten scans for a colour picture like this.
    QVERIFY(DecodeJpegImage(progressive, nullptr, &error));
    QVERIFY(!DecodeJpegImage(progressive, nullptr, &error, { .maxScans = 3 }));
    QVERIFY2(error.contains("scans"), qPrintable(error));
}

QTEST_MAIN(TestJpegImage)
#include "tst_jpegimage.moc"
