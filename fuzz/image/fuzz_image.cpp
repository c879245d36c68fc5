// libFuzzer target over the image-format plug-in: the input is written to a
// file and offered to every format as the host offers it (CreateImage,
// ReadImage from the start of a read-only stream), then every read image is
// asked for its size, alpha and both pixel blocks, which are read in full.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "kernel/FStream.h"
#include "plugins/image/ImageFormats.h"

namespace {

std::string gPath;

// Keeps one image's decoded memory well under the fuzzer's RSS limit.
constexpr uint64_t kFuzzPixelLimit = 2048ull * 2048ull;

void Consume(const uint8_t* block, size_t size) {
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < size; ++i) sink = sink ^ block[i];
    (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    imagefmt::SetPixelLimit(kFuzzPixelLimit);
    char pattern[] = "/tmp/ov-fuzz-image-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    gPath = pattern;
    std::atexit([] { unlink(gPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        const int fd = open(gPath.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0) return 0;
        const bool written = size == 0 || write(fd, data, size) == static_cast<ssize_t>(size);
        close(fd);
        if (!written) return 0;
    }

    imagefmt::ImageDesc* desc = imagefmt::GetDescriptor();
    for (uint32_t i = 0; i < desc->GetNumImageFmt(); ++i) {
        PluginImage* format = desc->GetImageFmt(i);
        if (!format->CanReadImage()) continue;
        std::unique_ptr<Image> image(format->CreateImage(nullptr));
        if (!image) continue;
        try {
            FStream file(String(gPath.c_str()), FStream::kRead);
            image->ReadImage(file);
        } catch (const FException&) {
            continue;
        }
        const Point2i imageSize = image->GetSize();
        if (imageSize.x <= 0 || imageSize.y <= 0) std::abort();
        image->HasAlpha();
        String name;
        image->GetFormatName(name);
        for (ImageFormat kind : {kImgColor, kImgAlpha}) {
            std::unique_ptr<uint8_t[]> block(image->GetPixels(kind, 0));
            if (block) Consume(block.get(), ImageBlockBytes(kind, imageSize.x, imageSize.y));
        }
    }
    return 0;
}
