#pragma once

// The program's in-memory form of one image file used by a layer: the
// layer's texture or a separate alpha mask. Image files are read and written
// only through the image-format plug-ins; the pixels are kept in fixed
// rasters, and reduced display copies are made for texture upload.
//
// Raster layout (that of bottom-up device-independent bitmaps, so windows
// blit them and the paint tools address rows directly):
//   colorRaster   width x height, 3 bytes per pixel blue, green, red, rows
//                 padded to 4 bytes, bottom row first;
//   alphaRaster   width x height bytes, 0 transparent .. 255 opaque, rows
//                 padded to 4 bytes, bottom row first;
//   displayColor  displayWidth x displayHeight, red, green, blue, padded;
//   displayAlpha  displayWidth x displayHeight bytes, padded.

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "kernel/String.h"

// flags bits.
enum : uint16_t {
    kImageHasColor = 0x0001,
    kImageHasAlpha = 0x0002,
    kImageGLColorValid = 0x0004,  // displayColor is up to date
    kImageGLAlphaValid = 0x0008,  // displayAlpha is up to date
    kImageModified = 0x1000,      // pixels changed since read or written
};

// The identity of an image file when it was read; only the last-write time
// is compared.
struct FileIdentity {
    struct timespec lastWrite {};
    uint64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t linkCount = 0;
    uint32_t mode = 0;
};

class TextureImage {
  public:
    TextureImage();
    ~TextureImage();
    TextureImage(const TextureImage&) = delete;
    TextureImage& operator=(const TextureImage&) = delete;

    // Bytes per row of a colour raster (3 x width rounded up to 4) and of an
    // alpha raster (width rounded up to 4).
    static size_t ColorRowBytes(int32_t width);
    static size_t AlphaRowBytes(int32_t width);

    // Reads the file through the image plug-ins. asAlpha: the image becomes
    // an alpha mask, the grey average (b + g + r) / 3 of its colours (its own
    // alpha channel ignored). Throws FException; the image is then empty.
    void LoadFromFile(const String& path, bool asAlpha, void* deviceContext = nullptr);

    // A new image of the given size, marked modified and unnamed. initialise:
    // colour black, alpha opaque. Throws FException kOutOfMemory.
    void CreateBlank(int32_t w, int32_t h, bool withColor, bool withAlpha, bool initialise);

    // Adds an alpha raster (all opaque when fill is set) and marks the image
    // modified.
    void AddAlphaChannel(bool fill);

    // After a save under a new name: the path, the format and its
    // description, and a fresh identity snapshot.
    void SetFile(const String& path, uint32_t formatID);

    // Whether the file's last-write time differs from the snapshot; false
    // for an unnamed image or a file that cannot be opened. The first call
    // without a snapshot takes one and answers false.
    bool HasFileChanged();

    // "Untitled" for an unnamed image, else the file name (nameOnly) or the
    // full path.
    String DisplayName(bool nameOnly) const;

    // Bytes of the rasters and display copies that exist.
    size_t MemoryUse() const;

    // Releases every raster, both display copies and the identity; flags 0.
    // The display size stays.
    void ReleasePixels();

    // Display copies, rebuilt from the rasters at the given size: colour with
    // area averaging (blue, green, red turned into red, green, blue), alpha
    // with nearest-pixel sampling. Throws FException kOutOfMemory.
    void BuildDisplayColor(int32_t w, int32_t h);
    void BuildDisplayAlpha(int32_t w, int32_t h);
    // Rebuilds the display alpha copy over display columns [x0, x1) and rows
    // [y0, y1) (bottom row first) by the rule of BuildDisplayAlpha, so that
    // the bytes equal those of a full rebuild. Nothing without a copy.
    void UpdateDisplayAlpha(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // Drops both display copies and records the new display size.
    void ReleaseDisplayCopies(int32_t w, int32_t h);

    bool HasColor() const { return (flags & kImageHasColor) != 0; }
    bool HasAlpha() const { return (flags & kImageHasAlpha) != 0; }
    bool IsModified() const { return (flags & kImageModified) != 0; }
    void SetModified(bool modified);

    uint16_t flags;
    uint32_t formatId;
    int32_t width;
    int32_t height;
    String formatName;
    String fileName;
    uint32_t fileSize;
    uint8_t* colorRaster;  // new[]
    uint8_t* alphaRaster;  // new[]
    int32_t displayWidth;
    int32_t displayHeight;
    uint8_t* displayColor;  // new[]
    uint8_t* displayAlpha;  // new[]
    FileIdentity* fileIdentity;

  private:
    bool TakeIdentity(FileIdentity& out) const;
};
