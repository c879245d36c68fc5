/*
 * Connects the host's plug-in interface to the codecs. The host takes a plug-in object from the
 * descriptor by index, asks it for an image object and has that object read a stream; the bytes
 * are checked for a signature, sent to one decoder and kept as decoded pixels, from which host
 * blocks are built on request. Writing runs the other way, from host blocks either to a direct
 * writer or through a QImage and Qt's encoder. Plug-in and image objects hold references into one
 * constant format table, and reading and writing share one pixel limit.
 */
#include "plugins/image/ImageFormats.h"

#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "kernel/FStream.h"
#include "kernel/MessageFormat.h"

namespace imagefmt {

namespace {

// Shared by every format and changed without a lock; CheckDimensions and WriteImage look at it
// afresh on each call.
uint64_t gPixelLimit = kDefaultPixelLimit;

// The order decides which format the host asks first; TGA has no signature
// and goes last, so that it never sees a file another format could claim.
const FormatInfo kFormats[] = {
    {Codec::kBMP, 0x4D42, "BMP Files", "*.bmp", "BMP", "bmp", kWriteColor | kWriteAlpha},
    {Codec::kPNG, 0x5089, "PNG Files", "*.png", "PNG", "png", kWriteColor | kWriteAlpha | kWriteColorAlpha},
    {Codec::kJPEG, 0xD8FF, "JPEG Files", "*.jpg;*.jpeg", "JPEG", "jpeg", kWriteColor | kWriteAlpha},
    {Codec::kTIFF, 0x4949, "TIFF Files", "*.tif;*.tiff", "TIFF", "tiff",
     kWriteColor | kWriteAlpha | kWriteColorAlpha},
    {Codec::kWebP, 0x5057, "WebP Files", "*.webp", "WebP", "webp", kWriteColor | kWriteColorAlpha},
    {Codec::kGIF, 0x4947, "GIF Files", "*.gif", "GIF", "gif", 0},
    {Codec::kPSD, 0x4238, "PSD Files", "*.psd", "PSD", nullptr, 0},
    {Codec::kTGA, 0x4754, "TGA Files", "*.tga", "TGA", nullptr, kWriteColor | kWriteColorAlpha},
};
constexpr uint32_t kNumFormats = sizeof(kFormats) / sizeof(kFormats[0]);

// A value outside the three kinds gives 0, which matches no bit in writeKinds, so CanWriteImage
// refuses it.
uint8_t WriteBit(ImageFormat format) {
    switch (format) {
        case kImgColor:
            return kWriteColor;
        case kImgAlpha:
            return kWriteAlpha;
        case kImgColorAlpha:
            return kWriteColorAlpha;
    }
    return 0;
}

// TIFF and WebP come as Qt image plug-ins that may be missing; a format
// whose codec Qt lacks neither reads nor writes.
bool QtSupports(const char* qtName, bool forWriting) {
    // A null name marks a format that does not depend on Qt's codecs (PSD and TGA in the table).
    if (qtName == nullptr) return true;
    // Both lists are asked for once, on the first call that gets here, and then kept for the life
    // of the process.
    static const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    static const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
    return (forWriting ? writable : readable).contains(QByteArray(qtName));
}

}  // namespace

void SetPixelLimit(uint64_t pixels) {
    gPixelLimit = pixels;
}
uint64_t PixelLimit() {
    return gPixelLimit;
}

void CheckDimensions(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) throw FException(FException::kBadFileFormat);
    // Widened before multiplying: 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits and pass
    // the test. The limit itself is still accepted.
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (pixels <= gPixelLimit) return;
    // Only for the message: the side of the largest square that fits, rounded down. The default
    // limit of 268435456 pixels gives 16384.
    const uint64_t side = static_cast<uint64_t>(std::sqrt(static_cast<double>(gPixelLimit)));
    const std::string reason = FormatPrintf(
        "The image is %lld x %lld pixels, more than can be loaded: at most %llu pixels (%llu x %llu).",
        static_cast<long long>(width), static_cast<long long>(height),
        static_cast<unsigned long long>(gPixelLimit), static_cast<unsigned long long>(side),
        static_cast<unsigned long long>(side));
    throw FException::WithReason(FException::kBadFileFormat, reason.c_str());
}

// --- FormatImage ------------------------------------------------------------

void FormatImage::ReadImage(FStream& file) {
    // Dropping the old result first means a read that throws leaves an empty image, with size 0 x
    // 0 and null from GetPixels, rather than the previous file's pixels.
    decoded = Decoded();
    // A mapped stream is decoded in place; otherwise the rest of the file is
    // read into memory first.
    const uint8_t* data = file.MapCursor();
    // Pointer and size are both taken before the stream moves, since they describe what lies after
    // the current position.
    uint32_t size = file.MapBytesLeft();
    std::vector<uint8_t> copy;
    if (data == nullptr) {
        const int32_t left = file.GetLength() - file.GetPos();
        // With nothing left the copy stays empty and its size 0 goes on to the signature test.
        if (left > 0) {
            try {
                copy.resize(static_cast<size_t>(left));
            } catch (const std::bad_alloc&) {
                throw FException(FException::kOutOfMemory);
            }
            file.ReadBlock(copy.data(), static_cast<uint32_t>(left));
        }
        data = copy.data();
        size = static_cast<uint32_t>(copy.size());
    } else {
        // Decoding in place does not advance the stream, so it is moved to the end, where
        // ReadBlock leaves it on the other path.
        file.SetPos(0, FStream::kSeekEnd);
    }

    if (!HasSignature(info.codec, data, size)) throw FException(FException::kBadFileFormat);
    switch (info.codec) {
        case Codec::kPSD:
            decoded = DecodePsd(data, size);
            break;
        case Codec::kTGA:
            decoded = DecodeStb(info, data, size);
            break;
        default:
            decoded = DecodeQt(info, data, size);
            break;
    }
}

Point2i FormatImage::GetSize() {
    return Point2i(decoded.pixels.width(), decoded.pixels.height());
}

bool FormatImage::HasAlpha() {
    return decoded.hasAlpha;
}

// Each call builds a new block and keeps no pointer to it, so the caller owns the result. Colour
// and alpha must be asked for separately: kImgColorAlpha gives null, as do an empty image and a
// shortage of memory.
uint8_t* FormatImage::GetPixels(ImageFormat format, uint8_t) {
    if (decoded.pixels.isNull()) return nullptr;
    switch (format) {
        case kImgColor:
            return MakeColorBlock(decoded.pixels);
        case kImgAlpha:
            return MakeAlphaBlock(decoded.pixels);
        default:
            return nullptr;
    }
}

void FormatImage::GetFormatName(String& name) {
    const char* depth = "24-bit";
    // Alpha is tested first, so grey is reported only for images without it. A grey PNG gives "PNG
    // (8-bit grey)", one with alpha "PNG (32-bit)".
    if (decoded.hasAlpha) {
        depth = "32-bit";
    } else if (decoded.pixels.format() == QImage::Format_Grayscale8) {
        depth = "8-bit grey";
    }
    name.printf("%s (%s)", info.label, depth);
}

// --- ImageFormatPlugin ------------------------------------------------------

bool ImageFormatPlugin::GetFormatName(String& name) {
    name = info.name;
    return true;
}

bool ImageFormatPlugin::GetFilePattern(String& pattern) {
    pattern = info.pattern;
    return true;
}

bool ImageFormatPlugin::CanReadImage() {
    return QtSupports(info.qtName, false);
}

// Null means either that Qt lacks the codec or that memory ran out; nothing is thrown.
Image* ImageFormatPlugin::CreateImage(void*) {
    if (!CanReadImage()) return nullptr;
    return new (std::nothrow) FormatImage(info);
}

bool ImageFormatPlugin::CanWriteImage(ImageFormat format) {
    // WebP, for example, has bits 1 and 4 set, so asking for kImgAlpha (2) gives 0 and is refused;
    // GIF has no bits and is refused for every kind.
    return (info.writeKinds & WriteBit(format)) != 0 && QtSupports(info.qtName, true);
}

void ImageFormatPlugin::WriteImage(FStream& file, const Point2i& size, const uint8_t* color,
                                   const uint8_t* alpha, ImageFormat format, uint8_t) {
    const bool needsColor = format == kImgColor || format == kImgColorAlpha;
    const bool needsAlpha = format == kImgAlpha || format == kImgColorAlpha;
    // The order matters: the sides are known to be positive before they are cast to unsigned,
    // where a negative one would become huge. All of this runs before the first byte is written.
    if (!CanWriteImage(format) || size.x <= 0 || size.y <= 0 ||
        static_cast<uint64_t>(size.x) * static_cast<uint64_t>(size.y) > gPixelLimit ||
        (needsColor && color == nullptr) || (needsAlpha && alpha == nullptr)) {
        throw FException(FException::kBadParam);
    }
    // PNG, BMP and TGA are written by our own writers, straight from the
    // blocks; the rest go through a QImage.
    switch (info.codec) {
        case Codec::kPNG:
            WritePng(file, format, size.x, size.y, color, alpha);
            return;
        case Codec::kBMP:
            WriteBmp(file, format, size.x, size.y, color, alpha);
            return;
        case Codec::kTGA:
            WriteTga(file, format, size.x, size.y, color, alpha);
            return;
        default:
            break;
    }
    const QImage image = ImageFromBlocks(format, size.x, size.y, color, alpha);
    if (image.isNull()) throw FException(FException::kOutOfMemory);
    const QByteArray bytes = EncodeQt(info, image);
    // WriteBlock is given a 32-bit count, so a longer result is refused here instead of being cut
    // by the cast below.
    if (bytes.size() > INT32_MAX) throw FException(FException::kDiskFull);
    file.WriteBlock(bytes.constData(), static_cast<uint32_t>(bytes.size()));
}

// --- descriptor -------------------------------------------------------------

namespace {
// Same order as kFormats, because GetImageFmt's index selects from this array. The class has no
// default constructor, so a format added to the table without an entry here does not compile.
ImageFormatPlugin gPlugins[kNumFormats] = {
    ImageFormatPlugin(kFormats[0]), ImageFormatPlugin(kFormats[1]), ImageFormatPlugin(kFormats[2]),
    ImageFormatPlugin(kFormats[3]), ImageFormatPlugin(kFormats[4]), ImageFormatPlugin(kFormats[5]),
    ImageFormatPlugin(kFormats[6]), ImageFormatPlugin(kFormats[7]),
};
ImageDesc gDesc;
}  // namespace

uint32_t ImageDesc::GetNumImageFmt() {
    return kNumFormats;
}

// The pointer refers to a static object that the caller must not delete; an index past the end
// gives null.
PluginImage* ImageDesc::GetImageFmt(uint32_t index) {
    return index < kNumFormats ? &gPlugins[index] : nullptr;
}

ImageDesc* GetDescriptor() {
    return &gDesc;
}

}  // namespace imagefmt
