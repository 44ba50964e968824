#include "widgets/JpegImage.h"

#include <QDir>
#include <QFile>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

// jpeglib.h expects size_t and FILE to be declared before it.
#include <jerror.h>
#include <jpeglib.h>

namespace {

// A picture file beyond this is not something the program ever shows; reading
// it whole would only cost memory.
constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
// libjpeg's own working memory (mostly the coefficients of progressive
// pictures); past it the decoder stops with an error instead of growing.
constexpr long MaxDecoderMemory = 512L * 1024 * 1024;

constexpr int GreyComponents = 1;
constexpr int RgbComponents = 3;
constexpr int CmykComponents = 4;

// libjpeg reports fatal errors through error_exit and must not return from
// it; we jump back to the decoder's entry instead of letting the library call
// exit(). Everything that lives across the jump is in this object on the heap,
// so no local variable changes between setjmp and longjmp.
struct Decoder {
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    jpeg_progress_mgr progress {};
    std::jmp_buf jump {};
    QString failure;
    int maxScans = 0;
    std::vector<JSAMPLE> row; // a CMYK line before its conversion
    QImage image;
};

Decoder *Owner(j_common_ptr info)
{
    return static_cast<Decoder *>(info->client_data);
}

[[noreturn]] void Fail(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, text);
    Owner(info)->failure = QString::fromLocal8Bit(text);
    std::longjmp(Owner(info)->jump, 1);
}

void OnError(j_common_ptr info)
{
    Fail(info);
}

// Warnings are about damaged data that libjpeg can decode around, except one:
// a file that ends early would be shown with its lower part grey, and a
// picture cut short is a broken file the user should hear about.
void OnMessage(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        Fail(info);
    if (level < 0)
        ++info->err->num_warnings;
}

// libjpeg would print to stderr; a desktop program has nobody reading it.
void Silence(j_common_ptr)
{
}

// A progressive picture can declare any number of scans, each of which costs a
// pass over the whole image; a few bytes could keep the decoder busy for long.
void OnProgress(j_common_ptr info)
{
    const auto *d = reinterpret_cast<j_decompress_ptr>(info);
    Decoder *owner = Owner(info);
    if (d->input_scan_number > owner->maxScans) {
        owner->failure = QStringLiteral("The picture has more than %1 scans").arg(owner->maxScans);
        std::longjmp(owner->jump, 1);
    }
}

// Adobe's applications write CMYK inverted (0 = full ink), and nearly every
// CMYK JPEG comes from them; the Adobe marker tells which kind this is.
void CmykToRgb(const JSAMPLE *cmyk, uchar *rgb, JDIMENSION width, bool inverted)
{
    for (JDIMENSION x = 0; x < width; ++x, cmyk += CmykComponents, rgb += RgbComponents) {
        const int k = inverted ? cmyk[3] : 255 - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const int ink = inverted ? cmyk[c] : 255 - cmyk[c];
            rgb[c] = static_cast<uchar>(ink * k / 255);
        }
    }
}

bool Decode(Decoder *const d, QByteArrayView data, const JpegLimits &limits)
{
    jpeg_decompress_struct &info = d->info;
    info.err = jpeg_std_error(&d->errors);
    d->errors.error_exit = OnError;
    d->errors.emit_message = OnMessage;
    d->errors.output_message = Silence;
    info.client_data = d;
    d->maxScans = limits.maxScans;

    if (setjmp(d->jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = MaxDecoderMemory;
    d->progress.progress_monitor = OnProgress;
    info.progress = &d->progress;
    jpeg_mem_src(
        &info, reinterpret_cast<const unsigned char *>(data.data()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);

    if (info.image_width > static_cast<JDIMENSION>(limits.maxSide)
        || info.image_height > static_cast<JDIMENSION>(limits.maxSide)
        || qint64 { info.image_width } * info.image_height > limits.maxPixels) {
        d->failure = QStringLiteral("The picture is too large (%1 x %2 pixels)")
                         .arg(info.image_width)
                         .arg(info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }

    QImage::Format format = QImage::Format_RGB888;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        format = QImage::Format_Grayscale8;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info.out_color_space = JCS_CMYK;
        break;
    default:
        info.out_color_space = JCS_RGB;
        break;
    }
    jpeg_start_decompress(&info);

    const int expected = info.out_color_space == JCS_GRAYSCALE ? GreyComponents
        : info.out_color_space == JCS_CMYK                     ? CmykComponents
                                                               : RgbComponents;
    if (info.output_components != expected) {
        d->failure = QStringLiteral("The picture has an unsupported colour layout");
        jpeg_destroy_decompress(&info);
        return false;
    }

    d->image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), format);
    if (d->image.isNull()) {
        d->failure = QStringLiteral("Not enough memory for the picture");
        jpeg_destroy_decompress(&info);
        return false;
    }
    const bool cmyk = info.out_color_space == JCS_CMYK;
    if (cmyk)
        d->row.resize(std::size_t { info.output_width } * CmykComponents);
    while (info.output_scanline < info.output_height) {
        uchar *line = d->image.scanLine(static_cast<int>(info.output_scanline));
        JSAMPROW target = cmyk ? d->row.data() : line;
        if (jpeg_read_scanlines(&info, &target, 1) != 1)
            break;
        if (cmyk)
            CmykToRgb(d->row.data(), line, info.output_width, info.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

bool DecodeJpegImage(QByteArrayView data, QImage *out, QString *error, const JpegLimits &limits)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (data.isEmpty())
        return fail(QStringLiteral("The file is empty"));
    const auto decoder = std::make_unique<Decoder>();
    if (!Decode(decoder.get(), data, limits))
        return fail(decoder->failure);
    if (out)
        *out = std::move(decoder->image);
    return true;
}

bool LoadJpegImage(const QString &path, QImage *out, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("Cannot show the picture %1: %2")
                         .arg(QDir::toNativeSeparators(path), reason);
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const auto tooLarge = [&] {
        return fail(QStringLiteral("The file is larger than %1 MiB").arg(MaxFileSize / (1024 * 1024)));
    };
    if (file.size() > MaxFileSize)
        return tooLarge();
    // A device reports no size; reading one byte more than allowed catches it.
    const QByteArray data = file.isSequential() ? file.read(MaxFileSize + 1) : file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (data.size() > MaxFileSize)
        return tooLarge();
    QString reason;
    if (!DecodeJpegImage(data, out, &reason))
        return fail(reason);
    return true;
}
