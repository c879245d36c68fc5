// Conversion between decoded images (top row first) and the host's pixel
// blocks (bottom row first, BGR or 8-bit alpha, rows padded to 4 bytes).

#include <cstring>
#include <new>

#include "plugins/image/ImageFormats.h"

namespace imagefmt {

namespace {

uint8_t* NewBlock(ImageFormat format, int width, int height) {
    return new (std::nothrow) uint8_t[ImageBlockBytes(format, width, height)];
}

void ColorRow(QImage::Format format, const uint8_t* src, uint8_t* dst, int width) {
    switch (format) {
        case QImage::Format_Grayscale8:
            for (int x = 0; x < width; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
            break;
        case QImage::Format_RGB888:
            for (int x = 0; x < width; ++x) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
            break;
        case QImage::Format_RGBA8888:
            for (int x = 0; x < width; ++x) {
                dst[3 * x] = src[4 * x + 2];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x];
            }
            break;
        default: {  // RGB32, ARGB32: 0xAARRGGBB words
            const uint32_t* words = reinterpret_cast<const uint32_t*>(src);
            for (int x = 0; x < width; ++x) {
                const uint32_t p = words[x];
                dst[3 * x] = static_cast<uint8_t>(p);
                dst[3 * x + 1] = static_cast<uint8_t>(p >> 8);
                dst[3 * x + 2] = static_cast<uint8_t>(p >> 16);
            }
            break;
        }
    }
}

void AlphaRow(QImage::Format format, const uint8_t* src, uint8_t* dst, int width) {
    switch (format) {
        case QImage::Format_Grayscale8:  // grey serves as the mask itself
            std::memcpy(dst, src, static_cast<size_t>(width));
            break;
        case QImage::Format_RGBA8888:
            for (int x = 0; x < width; ++x) dst[x] = src[4 * x + 3];
            break;
        case QImage::Format_ARGB32: {
            const uint32_t* words = reinterpret_cast<const uint32_t*>(src);
            for (int x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(words[x] >> 24);
            break;
        }
        default:  // no alpha channel: opaque
            std::memset(dst, 255, static_cast<size_t>(width));
            break;
    }
}

}  // namespace

uint8_t* MakeColorBlock(const QImage& pixels) {
    const int width = pixels.width();
    const int height = pixels.height();
    uint8_t* block = NewBlock(kImgColor, width, height);
    if (block == nullptr) return nullptr;
    const size_t rowBytes = ImageRowBytes(kImgColor, width);
    const size_t used = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y) {
        uint8_t* dst = block + static_cast<size_t>(height - 1 - y) * rowBytes;
        ColorRow(pixels.format(), pixels.constScanLine(y), dst, width);
        std::memset(dst + used, 0, rowBytes - used);
    }
    return block;
}

uint8_t* MakeAlphaBlock(const QImage& pixels) {
    const int width = pixels.width();
    const int height = pixels.height();
    uint8_t* block = NewBlock(kImgAlpha, width, height);
    if (block == nullptr) return nullptr;
    const size_t rowBytes = ImageRowBytes(kImgAlpha, width);
    for (int y = 0; y < height; ++y) {
        uint8_t* dst = block + static_cast<size_t>(height - 1 - y) * rowBytes;
        AlphaRow(pixels.format(), pixels.constScanLine(y), dst, width);
        std::memset(dst + width, 0, rowBytes - static_cast<size_t>(width));
    }
    return block;
}

QImage ImageFromBlocks(ImageFormat kind, int32_t width, int32_t height, const uint8_t* color,
                       const uint8_t* alpha) {
    const QImage::Format format = kind == kImgColor        ? QImage::Format_RGB888
                                  : kind == kImgColorAlpha ? QImage::Format_ARGB32
                                                           : QImage::Format_Grayscale8;
    QImage image(width, height, format);
    if (image.isNull()) return image;
    const size_t colorRow = ImageRowBytes(kImgColor, width);
    const size_t alphaRow = ImageRowBytes(kImgAlpha, width);
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(height - 1 - y);
        uint8_t* dst = image.scanLine(y);
        if (kind == kImgAlpha) {
            std::memcpy(dst, alpha + row * alphaRow, static_cast<size_t>(width));
        } else if (kind == kImgColor) {
            const uint8_t* src = color + row * colorRow;
            for (int x = 0; x < width; ++x) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        } else {
            const uint8_t* src = color + row * colorRow;
            const uint8_t* a = alpha + row * alphaRow;
            uint32_t* words = reinterpret_cast<uint32_t*>(dst);
            for (int x = 0; x < width; ++x) {
                words[x] = (uint32_t{a[x]} << 24) | (uint32_t{src[3 * x + 2]} << 16) |
                           (uint32_t{src[3 * x + 1]} << 8) | src[3 * x];
            }
        }
    }
    return image;
}

}  // namespace imagefmt
