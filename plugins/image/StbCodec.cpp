// TGA read through stb_image: Qt reads TGA only without RLE and only with
// the TGA 2.0 footer.

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>

#include <cstring>

#include "kernel/FStream.h"
#include "plugins/image/ImageFormats.h"

namespace imagefmt {

namespace {

// Cleanup callback for the QImages below that wrap stb's buffer without copying it. Qt calls it
// once the last image sharing the buffer goes away, so the buffer must not be freed anywhere else
// in those cases.
void FreeStbPixels(void* pixels) {
    stbi_image_free(pixels);
}

}  // namespace

Decoded DecodeStb(const FormatInfo& info, const uint8_t* data, uint32_t size) {
    // stb takes the length as an int; a larger size would turn negative in the cast.
    if (size > static_cast<uint32_t>(INT32_MAX)) throw FException(FException::kBadFileFormat);
    const int length = static_cast<int>(size);
    int width = 0;
    int height = 0;
    int channels = 0;
    // The header is checked first: its dimensions decide the allocation.
    if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0)
        throw FException(FException::kBadFileFormat);
    CheckDimensions(width, height);
    CheckComplete(info.codec, data, size);

    // The final 0 asks for no channel conversion, so channels also gives the bytes per pixel of
    // the buffer, which the switch relies on.
    uint8_t* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 0);
    if (pixels == nullptr) {
        // stb reports failures as short strings; this one separates a failed allocation from bad
        // data.
        const char* reason = stbi_failure_reason();
        const bool outOfMemory = reason != nullptr && std::strcmp(reason, "outofmem") == 0;
        throw FException(outOfMemory ? FException::kOutOfMemory : FException::kBadFileFormat);
    }

    Decoded out;
    out.hasAlpha = channels == 2 || channels == 4;
    switch (channels) {
        case 1:
            // The stride is passed because stb packs rows without padding, while QImage would
            // otherwise assume rows aligned to 4 bytes: at width 5, grey rows take 5 bytes, not 8.
            out.pixels =
                QImage(pixels, width, height, width, QImage::Format_Grayscale8, FreeStbPixels, pixels);
            break;
        case 3:
            out.pixels = QImage(pixels, width, height, static_cast<qsizetype>(width) * 3,
                                QImage::Format_RGB888, FreeStbPixels, pixels);
            break;
        case 4:
            out.pixels = QImage(pixels, width, height, static_cast<qsizetype>(width) * 4,
                                QImage::Format_RGBA8888, FreeStbPixels, pixels);
            break;
        case 2: {
            // Grey with alpha: spread to RGBA so that one layout serves.
            QImage rgba(width, height, QImage::Format_RGBA8888);
            if (rgba.isNull()) {
                // No QImage owns the stb buffer in this case, so it is freed by hand on both ways
                // out.
                stbi_image_free(pixels);
                throw FException(FException::kOutOfMemory);
            }
            for (int y = 0; y < height; ++y) {
                // Two bytes per pixel, so at width 3 row 2 starts at byte 12; the cast keeps the
                // product out of int range limits.
                const uint8_t* src = pixels + static_cast<size_t>(y) * width * 2;
                uint8_t* dst = rgba.scanLine(y);
                for (int x = 0; x < width; ++x) {
                    dst[4 * x] = dst[4 * x + 1] = dst[4 * x + 2] = src[2 * x];
                    dst[4 * x + 3] = src[2 * x + 1];
                }
            }
            stbi_image_free(pixels);
            out.pixels = std::move(rgba);
            break;
        }
        default:
            stbi_image_free(pixels);
            throw FException(FException::kBadFileFormat);
    }
    if (out.pixels.isNull()) throw FException(FException::kOutOfMemory);
    return out;
}

}  // namespace imagefmt
