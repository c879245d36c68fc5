#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <climits>
#include <cstring>

#include "kernel/FStream.h"
#include "plugins/image/ImageFormats.h"

namespace imagefmt {

namespace {

bool StartsWith(const uint8_t* data, uint32_t size, const char* magic, uint32_t length, uint32_t at = 0) {
    return size >= at + length && std::memcmp(data + at, magic, length) == 0;
}

// Qt refuses images above its own allocation limit (128 MB by default); it is
// raised to what our pixel limit needs at 4 bytes per pixel, so that the pixel
// limit is the one that applies. The limit is process-wide: it is put back
// once the read is done, so that the plug-in leaves nothing global changed.
class RaisedQtAllocationLimit {
  public:
    RaisedQtAllocationLimit() : previous(QImageReader::allocationLimit()) {
        const uint64_t megabytes = (PixelLimit() * 4 + (1u << 20) - 1) >> 20;
        QImageReader::setAllocationLimit(megabytes > INT_MAX ? INT_MAX : static_cast<int>(megabytes));
    }
    ~RaisedQtAllocationLimit() { QImageReader::setAllocationLimit(previous); }
    RaisedQtAllocationLimit(const RaisedQtAllocationLimit&) = delete;
    RaisedQtAllocationLimit& operator=(const RaisedQtAllocationLimit&) = delete;

  private:
    int previous;
};

// Brings a decoded image into one of the layouts the block conversion reads:
// grey without alpha stays grey, alpha becomes straight ARGB32 (Qt reads TIFF
// premultiplied), everything else RGB32 or RGB888.
Decoded Normalise(QImage image) {
    Decoded out;
    out.hasAlpha = image.hasAlphaChannel();
    const QImage::Format format = image.format();
    QImage::Format target = format;
    if (out.hasAlpha) {
        target = QImage::Format_ARGB32;
    } else if (format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16 ||
               ((format == QImage::Format_Indexed8 || format == QImage::Format_Mono ||
                 format == QImage::Format_MonoLSB) &&
                image.isGrayscale())) {
        target = QImage::Format_Grayscale8;
    } else if (format != QImage::Format_RGB32 && format != QImage::Format_RGB888) {
        target = QImage::Format_RGB32;
    }
    if (target != format) {
        image = image.convertToFormat(target);
        if (image.isNull()) throw FException(FException::kOutOfMemory);
    }
    out.pixels = std::move(image);
    return out;
}

}  // namespace

bool HasSignature(Codec codec, const uint8_t* data, uint32_t size) {
    switch (codec) {
        case Codec::kBMP:
            return StartsWith(data, size, "BM", 2);
        case Codec::kPNG:
            return StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8);
        case Codec::kJPEG:
            return StartsWith(data, size, "\xFF\xD8\xFF", 3);
        case Codec::kTIFF:
            return StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4);
        case Codec::kWebP:
            return StartsWith(data, size, "RIFF", 4) && StartsWith(data, size, "WEBP", 4, 8);
        case Codec::kGIF:
            return StartsWith(data, size, "GIF87a", 6) || StartsWith(data, size, "GIF89a", 6);
        case Codec::kPSD:
            return StartsWith(data, size, "8BPS", 4);
        case Codec::kTGA:
            // No signature: the decoder checks the header. PSD files are
            // left to their own format.
            return size >= 18 && !StartsWith(data, size, "8BPS", 4);
    }
    return false;
}

Decoded DecodeQt(const FormatInfo& info, const uint8_t* data, uint32_t size) {
    // The file's structure first: the walks refuse cut and damaged files
    // before a decoder that prints its own complaints sees them.
    CheckComplete(info.codec, data, size);
    const RaisedQtAllocationLimit limit;
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, info.qtName);
    reader.setDecideFormatFromContent(false);

    // The declared size is checked before Qt allocates anything for it, and
    // the data a readable header describes must all be there, since some
    // decoders fill in what is missing.
    // Qt reports the height of a top-down BMP as negative; the walk of the
    // file's structure runs whatever the header says, so that a cut top-down
    // file is refused like a cut bottom-up one.
    const QSize declared = reader.size();
    if (declared.width() > 0 && declared.height() != 0)
        CheckDimensions(declared.width(),
                        declared.height() < 0 ? -qint64{declared.height()} : declared.height());
    else if (declared.isValid())
        throw FException(FException::kBadFileFormat);
    QImage image;
    if (!reader.read(&image) || image.isNull()) throw FException(FException::kBadFileFormat);
    CheckDimensions(image.width(), image.height());
    return Normalise(std::move(image));
}

QByteArray EncodeQt(const FormatInfo& info, const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, info.qtName);
    switch (info.codec) {
        case Codec::kJPEG:
            writer.setQuality(95);
            break;
        case Codec::kWebP:
            writer.setQuality(100);  // lossless
            break;
        case Codec::kTIFF:
            writer.setCompression(1);  // LZW
            break;
        default:
            break;
    }
    if (!writer.write(image)) throw FException(FException::kWriteFailed);
    return bytes;
}

}  // namespace imagefmt
