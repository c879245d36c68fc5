// A plug-in library for the project tests: the "PRJI" image format and the
// "PRJM" model format of PrjFormatCodec.h. It reads only what it checked.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/FStream.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "kernel/UVMesh.h"
#include "plugin/HostServices.h"
#include "plugin/PluginInterface.h"
#include "testplugin/PrjFormatCodec.h"

namespace {

// Returns the whole stream from its beginning, wherever the position was before. A length of zero
// or less gives an empty string without a read, and the parsers then reject it by their own length
// checks.
std::string ReadAll(FStream& s) {
    const int32_t length = s.GetLength();
    std::string bytes(static_cast<size_t>(length > 0 ? length : 0), '\0');
    s.SetPos(0, FStream::kSeekBeg);
    if (!bytes.empty()) s.ReadBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// Reads values in sequence from a byte string it does not own, so the string has to outlive the
// cursor. The position must never pass the end, because Need subtracts it from an unsigned size.
struct Cursor {
    const std::string& bytes;
    size_t pos = 0;
    void Need(size_t n) {
        // Comparing what is left, rather than adding n to the position, cannot overflow even for a
        // huge n taken from the file.
        if (bytes.size() - pos < n) throw FException(FException::kUnexpectedEOF);
    }
    uint32_t U32() {
        Need(4);
        uint32_t v = 0;
        // The lowest byte comes first, as PutU32 writes it: 05 01 00 00 reads as 261. Going
        // through uint8_t keeps bytes of 0x80 and above from being sign-extended into the higher
        // bits.
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[pos + i])) << (8 * i);
        pos += 4;
        return v;
    }
    uint8_t U8() {
        Need(1);
        return static_cast<uint8_t>(bytes[pos++]);
    }
    float F32() {
        const uint32_t v = U32();
        float f;
        // Copies the bit pattern unchanged, the reverse of PutF32. A conversion would turn the
        // integer into a number of that size instead.
        std::memcpy(&f, &v, 4);
        return f;
    }
    std::string Str() {
        // The two length bytes are checked before they are read, and the text again once its
        // length is known. A text that runs past the end throws instead of coming back shortened.
        Need(2);
        const size_t n =
            static_cast<uint8_t>(bytes[pos]) | static_cast<size_t>(static_cast<uint8_t>(bytes[pos + 1])) << 8;
        pos += 2;
        Need(n);
        std::string s = bytes.substr(pos, n);
        pos += n;
        return s;
    }
};

// ReadImage fills the size and the two blocks, and the other methods answer from them. Before a
// read the size is 0 by 0 and there are no pixels.
class PrjImage final : public Image {
  public:
    void ReadImage(FStream& file) override {
        const std::string bytes = ReadAll(file);
        Cursor c{bytes};
        // The comparison below always looks at four bytes, so a shorter file has to be refused
        // first.
        c.Need(4);
        if (std::memcmp(bytes.data(), prjfmt::kImageMagic, 4) != 0)
            throw FException(FException::kBadFileFormat);
        c.pos = 4;
        width = static_cast<int32_t>(c.U32());
        height = static_cast<int32_t>(c.U32());
        const bool alpha = c.U8() != 0;
        // The limits are applied before the sizes are multiplied. A width above the signed range
        // arrives negative and is refused here, and the largest accepted colour block is 12288 *
        // 4096 bytes, about 50 million.
        if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
            throw FException(FException::kBadFileFormat);
        const size_t colorBytes = prjfmt::ColorRow(width) * height;
        // Throws before the copy when the file holds fewer pixels than its header promises. Bytes
        // after the last block are ignored.
        c.Need(colorBytes);
        color.assign(bytes.begin() + c.pos, bytes.begin() + c.pos + colorBytes);
        c.pos += colorBytes;
        if (alpha) {
            const size_t alphaBytes = prjfmt::AlphaRow(width) * height;
            c.Need(alphaBytes);
            alphaBlock.assign(bytes.begin() + c.pos, bytes.begin() + c.pos + alphaBytes);
        }
    }
    Point2i GetSize() override { return Point2i(width, height); }
    bool HasAlpha() override { return !alphaBlock.empty(); }
    // Hands out a new array on each call, so the caller's block is independent of this image and
    // has to be freed with delete[]. Every format other than kImgAlpha gets the colour block, and
    // a missing block gives null.
    uint8_t* GetPixels(ImageFormat format, uint8_t) override {
        const std::vector<uint8_t>& src = format == kImgAlpha ? alphaBlock : color;
        if (src.empty()) return nullptr;
        auto* block = new uint8_t[src.size()];
        std::memcpy(block, src.data(), src.size());
        return block;
    }
    void GetFormatName(String& name) override { name = "PRJ test image"; }

  private:
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> color;
    std::vector<uint8_t> alphaBlock;
};

class PrjImageFormat final : public PluginImage {
  public:
    uint32_t GetFormatID() override { return prjfmt::kImageFormatId; }
    bool GetFormatName(String& name) override {
        name = "PRJ Test Images";
        return true;
    }
    bool GetFilePattern(String& pattern) override {
        pattern = "*.prji";
        return true;
    }
    bool CanReadImage() override { return true; }
    // The new image is empty. Its contents arrive with a later call to ReadImage.
    Image* CreateImage(void*) override { return new PrjImage; }
    bool CanWriteImage(ImageFormat) override { return true; }
    void WriteImage(FStream& file, const Point2i& size, const uint8_t* color, const uint8_t* alpha,
                    ImageFormat format, uint8_t) override {
        prjfmt::ImageData img;
        img.width = size.x;
        img.height = size.y;
        const size_t colorBytes = prjfmt::ColorRow(size.x) * size.y;
        const size_t alphaBytes = prjfmt::AlphaRow(size.x) * size.y;
        if (format == kImgAlpha) {
            // An alpha-only image is stored as grey colour.
            img.color.assign(colorBytes, 0);
            for (int32_t y = 0; y < size.y; ++y) {
                for (int32_t x = 0; x < size.x; ++x) {
                    const uint8_t a = alpha[prjfmt::AlphaRow(size.x) * y + x];
                    uint8_t* p = &img.color[prjfmt::ColorRow(size.x) * y + 3 * x];
                    // Equal channels survive the grey average used for alpha files: 42 is stored
                    // as 42, 42, 42 and averages back to 42.
                    p[0] = p[1] = p[2] = a;
                }
            }
        } else {
            img.color.assign(color, color + colorBytes);
            // Alpha is stored only when the format asks for it and a block is given. Otherwise the
            // vector stays empty, and EncodeImage writes a has-alpha byte of 0 from that.
            if (format == kImgColorAlpha && alpha != nullptr) img.alpha.assign(alpha, alpha + alphaBytes);
        }
        const std::string bytes = prjfmt::EncodeImage(img);
        file.WriteBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
};

// Importing takes two calls: OpenFile checks the magic and keeps the file's bytes, then ReadObject
// parses them. ReadObject relies on an OpenFile that returned true.
class PrjModelFormat final : public PluginGeom {
  public:
    uint32_t GetFormatID() override { return prjfmt::kModelFormatId; }
    bool GetFormatName(String& name) override {
        name = "PRJ Test Models";
        return true;
    }
    bool GetFilePattern(String& pattern) override {
        pattern = "*.prjm";
        return true;
    }
    bool CanImport() override { return true; }
    bool CanExport() override { return true; }
    bool OpenFile(const String& path) override {
        try {
            FStream s(path, FStream::kRead);
            char magic[4] = {};
            // Goes in as the number of bytes wanted and comes back as the number obtained, so a
            // file shorter than the magic is refused before the comparison counts.
            uint32_t n = 4;
            s.Peek(magic, n);
            if (n != 4 || std::memcmp(magic, prjfmt::kModelMagic, 4) != 0) return false;
            bytes = ReadAll(s);
            return true;
        } catch (const FException&) {
            // A file that cannot be opened or read is reported as not accepted, so the exception
            // does not reach the caller.
            return false;
        }
    }
    bool ReadObject(GeomObject** object, UVMesh** uvs, uint32_t* numLayers,
                    LayerImportInfo** layers) override {
        *object = nullptr;
        *uvs = nullptr;
        // The layer outputs are optional. Together with the two pointers above they are cleared
        // first, so a failed read does not leave old values behind.
        if (numLayers != nullptr) *numLayers = 0;
        if (layers != nullptr) *layers = nullptr;
        try {
            Cursor c{bytes};
            // Steps over the magic, which OpenFile has already compared.
            c.pos = 4;
            const uint32_t nv = c.U32(), nf = c.U32();
            const bool hasUV = c.U8() != 0;
            const uint32_t ns = c.U32();
            // Vertices and faces take 12 bytes each, and both blocks have to be present before
            // memory is reserved for the counts in the header. The widening matters: 400 million
            // vertices need 4.8 billion bytes, more than 32 bits can hold.
            c.Need(static_cast<size_t>(nv) * 12 + static_cast<size_t>(nf) * 12);
            Point3f* v = MeshAlloc<Point3f>(nv);
            for (uint32_t i = 0; i < nv; ++i) v[i] = Point3f(c.F32(), c.F32(), c.F32());
            TriFace* f = MeshAlloc<TriFace>(nf);
            for (uint32_t i = 0; i < nf; ++i) f[i] = TriFace{{c.U32(), c.U32(), c.U32()}};
            auto* mesh = new TriMesh(nv, v, nf, f);
            // Held by a smart pointer until the end, so that a UV block that breaks off, which
            // throws while it is being read, still gets the finished object deleted.
            std::unique_ptr<TriObject> obj(new TriObject(mesh));
            std::unique_ptr<UVMesh> uv;
            if (hasUV) {
                Point2f* t = MeshAlloc<Point2f>(nv);
                for (uint32_t i = 0; i < nv; ++i) t[i] = Point2f(c.F32(), c.F32());
                TriFace* tf = MeshAlloc<TriFace>(nf);
                // The format stores one UV per vertex, so the texture faces use the same indices.
                // They are copied into an array of their own because the UV mesh is built
                // separately from the model mesh.
                for (uint32_t i = 0; i < nf; ++i) tf[i] = f[i];
                uv.reset(new UVMesh(nv, t, nf, tf));
            }
            // Suggestions are parsed only when the caller passes both outputs and the file has
            // some. They come last in the file, so skipping them disturbs no other reading.
            if (numLayers != nullptr && layers != nullptr && ns > 0) {
                // Like a material library, the suggestions come from a file
                // the user picks; the answer itself is not read.
                String library;
                BrowseForFile(library, 1, "prjl");
                auto* recs = new LayerImportInfo[ns];
                for (uint32_t i = 0; i < ns; ++i) {
                    // The fields carry no tags, so these reads have to follow the exact order in
                    // which EncodeModel writes them. Moving one would shift everything after it.
                    recs[i].name = c.Str().c_str();
                    recs[i].texFile = c.Str().c_str();
                    recs[i].alphaFile = c.Str().c_str();
                    recs[i].projType = c.U32();
                    recs[i].tileU = c.U8();
                    recs[i].tileV = c.U8();
                    recs[i].hidden = c.U8();
                    recs[i].opacity = c.F32();
                    const uint32_t first = c.U32(), count = c.U32();
                    // The set gets one entry per face of the model before the run is marked. A
                    // first face of 2 and a count of 3 select faces 2, 3 and 4.
                    recs[i].faces.SetSize(nf);
                    recs[i].faces.SetRange(first, count, 1);
                }
                *numLayers = ns;
                *layers = recs;
            }
            *object = obj.release();
            *uvs = uv.release();
            return true;
        } catch (const FException&) {
            return false;
        }
    }

    // Writes a summary of the request: one line per layer.
    void ExportObject(const ModelExportInfo* info) override {
        // The text is plain so that a test can compare it directly. A layer line holds name,
        // texture file, alpha file, number of selected faces, the two tile values side by side,
        // and uv or a dash, as in "Skin|a.prji||12|10|uv".
        std::string text = "model " + std::to_string(info->modelFormat) + " " + info->modelFile.CStr() + "\n";
        for (uint32_t i = 0; i < info->numLayers; ++i) {
            const ModelExportLayer& l = info->layers[i];
            text += std::string(l.name.CStr()) + "|" + l.texFile.CStr() + "|" + l.alphaFile.CStr() + "|" +
                    std::to_string(l.faces.NumberSet()) + "|" + std::to_string(l.tileU) +
                    std::to_string(l.tileV) + "|" + (l.uv != nullptr ? "uv" : "-") + "\n";
        }
        FStream out(info->fileName, FStream::kWrite);
        out.WriteBlock(text.data(), static_cast<uint32_t>(text.size()));
    }

  private:
    // The file contents kept from OpenFile for ReadObject, so the stream can be closed in between.
    // Opening another file successfully replaces them.
    std::string bytes;
};

class PrjDesc final : public PluginDesc {
  public:
    uint32_t GetNumImageFmt() override { return 1; }
    // The formats are members of this object, so the pointer stays owned here and must not be
    // deleted by the caller. An index past the one format gives null.
    PluginImage* GetImageFmt(uint32_t i) override { return i == 0 ? &image : nullptr; }
    uint32_t GetNumGeomFmt() override { return 1; }
    PluginGeom* GetGeomFmt(uint32_t i) override { return i == 0 ? &model : nullptr; }

  private:
    PrjImageFormat image;
    PrjModelFormat model;
};

// One descriptor for the whole library, so its address stays valid while the library is loaded.
PrjDesc gDesc;

}  // namespace

OV_PLUGIN_ENTRY uint32_t GetLibVersion() {
    return kLibVersion;
}
// Every call returns the same object, so the format objects and the bytes held by the model format
// are shared among all callers.
OV_PLUGIN_ENTRY PluginDesc* GetPluginDesc() {
    return &gDesc;
}
