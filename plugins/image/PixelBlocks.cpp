// Conversion between decoded images (top row first) and the host's pixel
// blocks (bottom row first, BGR or 8-bit alpha, rows padded to 4 bytes).

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "plugins/image/ImageFormats.h"

namespace imagefmt {

namespace {

// Blocks this large come straight from the kernel, and faulting their pages
// in one at a time costs more than filling them. They are asked for as huge
// pages and populated in one call; both are hints that may fail harmlessly.
constexpr size_t kPrefaultBytes = size_t{8} << 20;

// madvise needs a page-aligned start, so the start is rounded up and the end down, leaving partial
// pages at the edges alone. With 4096-byte pages, a block at 0x1010 of 0x3000 bytes gives the
// range 0x2000 to 0x4000.
void Prefault(uint8_t* block, size_t size) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
    // The block may not contain one whole page, and then end can even lie below start, which would
    // make the length wrap.
    if (end <= start) return;
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // Must follow the huge-page request, which can only influence pages that have not been faulted
    // in yet.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
}

// The bytes are uninitialised, so callers must fill each row completely, padding included. The
// memory comes from new[] and must be released with delete[]; null means memory is short.
uint8_t* NewBlock(ImageFormat format, int width, int height) {
    const size_t size = ImageBlockBytes(format, width, height);
    uint8_t* block = new (std::nothrow) uint8_t[size];
    if (block != nullptr && size >= kPrefaultBytes) Prefault(block, size);
    return block;
}

// B G R x pixels to B G R. This loop is most of the cost of handing a
// decoded image to the host, so x86 processors with SSSE3 (all current ones)
// shuffle 16 pixels at a time.
void PackBGRXScalar(const uint8_t* src, uint8_t* dst, int width) {
    for (int x = 0; x < width; ++x) {
        dst[3 * x] = src[4 * x];
        dst[3 * x + 1] = src[4 * x + 1];
        dst[3 * x + 2] = src[4 * x + 2];
    }
}

#if defined(__x86_64__)
// Compiled for SSSE3 whatever the rest of the build targets, so it may run only after the
// processor check in PackBGRX.
__attribute__((target("ssse3"))) void PackBGRXShuffle(const uint8_t* src, uint8_t* dst, int width) {
    // Picks the three colour bytes of each of four pixels and skips the fourth. An index of -1
    // writes zero, so the top 4 bytes are clear and neighbouring groups can be joined with a plain
    // OR.
    const __m128i pick = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    // A round reads exactly 64 bytes and writes exactly 48, so neither side runs past its row. For
    // a width of 35, two rounds cover 32 pixels and the scalar loop does the last 3.
    for (; x + 16 <= width; x += 16) {
        const __m128i a =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x)), pick);
        const __m128i b =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x + 16)), pick);
        const __m128i c =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x + 32)), pick);
        const __m128i d =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x + 48)), pick);
        // Four 12-byte groups into three 16-byte stores.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x + 16),
                         _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * x + 32),
                         _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    PackBGRXScalar(src + 4 * x, dst + 3 * x, width - x);
}

void PackBGRX(const uint8_t* src, uint8_t* dst, int width) {
    // The processor is asked once, on the first row, and the answer is kept for later rows.
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle) {
        PackBGRXShuffle(src, dst, width);
    } else {
        PackBGRXScalar(src, dst, width);
    }
}
#else
void PackBGRX(const uint8_t* src, uint8_t* dst, int width) {
    PackBGRXScalar(src, dst, width);
}
#endif

// Writes exactly 3 * width bytes and leaves the padding to the caller. Alpha is dropped, not
// blended, so colours under transparent pixels reach the host unchanged.
void ColorRow(QImage::Format format, const uint8_t* src, uint8_t* dst, int width) {
    switch (format) {
        case QImage::Format_Grayscale8:
            for (int x = 0; x < width; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
            break;
        // Qt stores this layout as R, G, B in memory, so the outer two bytes change places.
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
        default:  // RGB32, ARGB32: 0xAARRGGBB words, B G R A in memory
            PackBGRX(src, dst, width);
            break;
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
        // The word is shifted rather than a byte picked, since Qt defines this format by its
        // 32-bit value. RGB32 has the same shape but no alpha, and so takes the opaque default.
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
        // Turns the image upside down: with a height of 3, decoded row 0 goes to block row 2 and
        // row 2 to block row 0.
        uint8_t* dst = block + static_cast<size_t>(height - 1 - y) * rowBytes;
        ColorRow(pixels.format(), pixels.constScanLine(y), dst, width);
        // NewBlock leaves memory uninitialised, so the padding is cleared to keep stray heap bytes
        // out of the block. A width of 5 uses 15 bytes of a 16-byte row and clears one.
        std::memset(dst + used, 0, rowBytes - used);
    }
    return block;
}

// Follows MakeColorBlock with one byte per pixel. An image without an alpha channel still gives a
// full block, all 255, except that a grey image gives its own values.
uint8_t* MakeAlphaBlock(const QImage& pixels) {
    const int width = pixels.width();
    const int height = pixels.height();
    uint8_t* block = NewBlock(kImgAlpha, width, height);
    if (block == nullptr) return nullptr;
    const size_t rowBytes = ImageRowBytes(kImgAlpha, width);
    for (int y = 0; y < height; ++y) {
        uint8_t* dst = block + static_cast<size_t>(height - 1 - y) * rowBytes;
        AlphaRow(pixels.format(), pixels.constScanLine(y), dst, width);
        // A width of 5 makes an 8-byte row, so 3 bytes are cleared here.
        std::memset(dst + width, 0, rowBytes - static_cast<size_t>(width));
    }
    return block;
}

// Reads only the blocks its kind needs, so the other pointer may be null; WriteImage has checked
// the needed ones before calling.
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
        // The same flip as in MakeColorBlock, in the other direction: the last block row becomes
        // the top scan line.
        const size_t row = static_cast<size_t>(height - 1 - y);
        uint8_t* dst = image.scanLine(y);
        if (kind == kImgAlpha) {
            // Copies width bytes rather than a whole block row, as the padding is not part of the
            // picture.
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
                // Each byte is widened to uint32_t before a shift that could reach the sign bit of
                // an int, as alpha of 128 or more would. B 0x10, G 0x20, R 0x30 and alpha 0x80
                // give 0x80302010.
                words[x] = (uint32_t{a[x]} << 24) | (uint32_t{src[3 * x + 2]} << 16) |
                           (uint32_t{src[3 * x + 1]} << 8) | src[3 * x];
            }
        }
    }
    return image;
}

}  // namespace imagefmt
