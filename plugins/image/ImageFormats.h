#pragma once

// The image-format plug-in imagefmt: PNG, JPEG, BMP, TIFF and WebP read
// through Qt's image I/O, JPEG, TIFF and WebP written through it; PNG, BMP
// and TGA (24/32-bit, run-length) written by our own writers; GIF read
// through Qt, TGA read (RLE and uncompressed, 8/24/32-bit) through stb_image,
// PSD read (the flattened composite) by our own reader.
//
// Each format has a fixed identifier. An Image of one format reads only
// files of that format; any other file makes ReadImage throw kBadFileFormat,
// so the host offers the file to the next format.
//
// Decoded images are limited to kDefaultPixelLimit pixels (16384 x 16384);
// a header declaring more, or a zero width or height, is refused with
// kBadFileFormat before any pixel memory is allocated (more pixels with a
// reason that names the size and the limit). A file that ends
// before its pixel data does is refused with kUnexpectedEOF.

#include <QImage>
#include <cstdint>

#include "plugin/PluginInterface.h"

namespace imagefmt {

inline constexpr uint64_t kDefaultPixelLimit = 16384ull * 16384ull;

// The largest pixel count ReadImage accepts and WriteImage writes. Only
// tools with tight memory (the fuzzer) lower it.
void SetPixelLimit(uint64_t pixels);
uint64_t PixelLimit();

// Refuses a zero or negative width or height (kBadFileFormat) and an image
// over the pixel limit (kBadFileFormat with a reason naming its size and
// the limit), before memory is allocated for it.
void CheckDimensions(int64_t width, int64_t height);

enum class Codec { kBMP, kPNG, kJPEG, kTIFF, kWebP, kGIF, kPSD, kTGA };

// Bits of FormatInfo::writeKinds, one per ImageFormat value.
inline constexpr uint8_t kWriteColor = 1;
inline constexpr uint8_t kWriteAlpha = 2;
inline constexpr uint8_t kWriteColorAlpha = 4;

struct FormatInfo {
    Codec codec;
    uint32_t id;
    const char* name;     // shown in file dialogs
    const char* pattern;  // ";"-separated
    const char* label;    // start of the description of a file's format
    const char* qtName;   // Qt's format name, null for the stb formats
    uint8_t writeKinds;
};

// Decoded pixels, top row first, in one of the layouts the block conversion
// handles: Grayscale8, RGB888, RGB32, ARGB32 (straight alpha) or RGBA8888
// (straight alpha).
struct Decoded {
    QImage pixels;
    bool hasAlpha = false;
};

// Reads the file bytes in data; throws FException (kBadFileFormat when the
// bytes are not of the codec's format or cannot be decoded, kOutOfMemory).
Decoded DecodeQt(const FormatInfo& info, const uint8_t* data, uint32_t size);
Decoded DecodeStb(const FormatInfo& info, const uint8_t* data, uint32_t size);
// The composite of a PSD file; truncation throws kUnexpectedEOF.
Decoded DecodePsd(const uint8_t* data, uint32_t size);

// Throws kUnexpectedEOF when the file ends before the data the codec's
// decoder reads (BMP, GIF, JPEG, PNG and TGA; the other decoders report a short
// file themselves), and kBadFileFormat for a JPEG file with more scans than
// any encoder writes, whose decoding would take hours.
void CheckComplete(Codec codec, const uint8_t* data, uint32_t size);

// True when the bytes start like a file of the codec's format.
bool HasSignature(Codec codec, const uint8_t* data, uint32_t size);

// Encodes the prepared image (top row first) as the format's file bytes;
// throws FException on failure.
QByteArray EncodeQt(const FormatInfo& info, const QImage& image);

// Writes a PNG file straight from host blocks (bottom-up, rows padded to 4
// bytes): 8-bit grey for kImgAlpha, RGB for kImgColor, RGBA for
// kImgColorAlpha. The rows are filtered and deflated in bands on the worker
// pool; the file is the same at every thread count. Throws FException.
void WritePng(FStream& file, ImageFormat kind, int32_t width, int32_t height, const uint8_t* color,
              const uint8_t* alpha);

// BMP (24-bit colour, or 8-bit with a grey table for kImgAlpha) and
// run-length TGA (24-bit, or 32-bit for kImgColorAlpha) straight from host
// blocks in a few large writes; the bytes are those the Qt and stb writers
// give. Throws FException (kBadParam for a TGA side above 65535).
void WriteBmp(FStream& file, ImageFormat kind, int32_t width, int32_t height, const uint8_t* color,
              const uint8_t* alpha);
void WriteTga(FStream& file, ImageFormat kind, int32_t width, int32_t height, const uint8_t* color,
              const uint8_t* alpha);

// Host blocks (bottom-up, rows padded to 4 bytes) from decoded pixels; null
// when memory is short.
uint8_t* MakeColorBlock(const QImage& pixels);
uint8_t* MakeAlphaBlock(const QImage& pixels);

// A top-down image from host blocks for the kind: RGB888 (kImgColor),
// ARGB32 (kImgColorAlpha) or Grayscale8 (kImgAlpha). A null image when
// memory is short.
QImage ImageFromBlocks(ImageFormat kind, int32_t width, int32_t height, const uint8_t* color,
                       const uint8_t* alpha);

// One image read by a format.
class FormatImage final : public Image {
  public:
    explicit FormatImage(const FormatInfo& info) : info(info) {}

    void ReadImage(FStream& file) override;
    Point2i GetSize() override;
    bool HasAlpha() override;
    uint8_t* GetPixels(ImageFormat format, uint8_t flag) override;
    void GetFormatName(String& name) override;

  private:
    const FormatInfo& info;
    Decoded decoded;
};

// One file format of the plug-in.
class ImageFormatPlugin final : public PluginImage {
  public:
    explicit ImageFormatPlugin(const FormatInfo& info) : info(info) {}

    uint32_t GetFormatID() override { return info.id; }
    bool GetFormatName(String& name) override;
    bool GetFilePattern(String& pattern) override;
    bool CanReadImage() override;
    Image* CreateImage(void* context) override;
    bool CanWriteImage(ImageFormat format) override;
    void WriteImage(FStream& file, const Point2i& size, const uint8_t* color, const uint8_t* alpha,
                    ImageFormat format, uint8_t flag) override;

    const FormatInfo& Info() const { return info; }

  private:
    const FormatInfo& info;
};

// The plug-in's descriptor: every format, in a fixed order.
class ImageDesc final : public PluginDesc {
  public:
    uint32_t GetNumImageFmt() override;
    PluginImage* GetImageFmt(uint32_t index) override;
};

ImageDesc* GetDescriptor();

}  // namespace imagefmt
