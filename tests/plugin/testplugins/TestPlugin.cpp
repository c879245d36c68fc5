// One source for every test plug-in; the variant comes from compile
// definitions (see CMakeLists.txt):
//   TP_LIB_VERSION       value GetLibVersion returns (default kLibVersion)
//   TP_NO_VERSION_ENTRY  do not export GetLibVersion
//   TP_NO_DESC_ENTRY     do not export GetPluginDesc
//   TP_NULL_DESC         GetPluginDesc returns null
//   TP_TAG               text in the names of the formats
//   TP_IMAGE_A           image format 900 "TIMA" (read, write colour), after a null slot
//   TP_IMAGE_C           image formats 900 "TIMA", 902 "TIMC" (read, write) and 904 "TIMW" (write only)
//   TP_GEOM_ID, TP_GEOM_NAME, TP_GEOM_PATTERN   one geometry format
//
// Test images: 4-byte magic, a mode byte ('R' reads, 'E' fails with
// kUnexpectedEOF), int32 width and height, then the colour block.
// Test models: "TGEO", then a mode byte ('F' fails, 'L' offers two layers,
// 'B' returns a face past the vertices, 'U' a UV mesh indexing past its vertices).

#include <cstring>
#include <new>
#include <vector>

#include "kernel/FStream.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "kernel/UVMesh.h"
#include "plugin/HostServices.h"
#include "plugin/PluginInterface.h"
#include "testplugins/TestPluginProbe.h"

#ifndef TP_LIB_VERSION
#define TP_LIB_VERSION kLibVersion
#endif
#ifndef TP_TAG
#define TP_TAG ""
#endif

namespace {

TestPluginProbe gProbe;

class TestImage final : public Image {
  public:
    explicit TestImage(const char* magic) : magic(magic) {}

    void ReadImage(FStream& file) override {
        char head[5];
        uint32_t n = sizeof(head);
        file.Peek(head, n);
        if (n < sizeof(head) || std::memcmp(head, magic, 4) != 0)
            throw FException(FException::kBadFileFormat);
        if (head[4] == 'E') throw FException(FException::kUnexpectedEOF);
        file.ReadBlock(head, sizeof(head));
        int32_t dims[2];
        file.ReadBlock(dims, sizeof(dims));
        if (dims[0] <= 0 || dims[1] <= 0 || dims[0] > 64 || dims[1] > 64) {
            throw FException(FException::kBadFileFormat);
        }
        size = Point2i(dims[0], dims[1]);
        pixels.resize(ImageBlockBytes(kImgColor, size.x, size.y));
        file.ReadBlock(pixels.data(), static_cast<uint32_t>(pixels.size()));
    }
    Point2i GetSize() override { return size; }
    bool HasAlpha() override { return false; }
    uint8_t* GetPixels(ImageFormat format, uint8_t) override {
        if (format != kImgColor) return nullptr;
        uint8_t* block = new (std::nothrow) uint8_t[pixels.size()];
        if (block != nullptr) std::memcpy(block, pixels.data(), pixels.size());
        return block;
    }
    void GetFormatName(String& name) override { name = magic; }

  private:
    const char* magic;
    Point2i size;
    std::vector<uint8_t> pixels;
};

class TestImageFormat final : public PluginImage {
  public:
    TestImageFormat(uint32_t id, const char* magic, bool readable)
        : id(id), magic(magic), readable(readable) {}

    uint32_t GetFormatID() override { return id; }
    bool GetFormatName(String& name) override {
        name.printf("Test %s%s", magic, TP_TAG);
        return true;
    }
    bool GetFilePattern(String& pattern) override {
        pattern.printf("*.%s", magic);  // upper case on purpose
        return true;
    }
    bool CanReadImage() override { return readable; }
    Image* CreateImage(void*) override {
        ++gProbe.createImageCalls;
        return new TestImage(magic);
    }
    bool CanWriteImage(ImageFormat format) override { return format == kImgColor; }
    void WriteImage(FStream& file, const Point2i& size, const uint8_t* color, const uint8_t*, ImageFormat,
                    uint8_t) override {
        file.WriteBlock(magic, 4);
        file.WriteBlock("R", 1);
        const int32_t dims[2] = {size.x, size.y};
        file.WriteBlock(dims, sizeof(dims));
        // Width 13 stands for a write that fails half-way.
        if (size.x == 13) throw FException(FException::kDiskFull);
        file.WriteBlock(color, static_cast<uint32_t>(ImageBlockBytes(kImgColor, size.x, size.y)));
    }

  private:
    uint32_t id;
    const char* magic;
    bool readable;
};

#ifdef TP_GEOM_ID
class TestGeomFormat final : public PluginGeom {
  public:
    uint32_t GetFormatID() override { return TP_GEOM_ID; }
    bool GetFormatName(String& name) override {
        name = TP_GEOM_NAME;
        return true;
    }
    bool GetFilePattern(String& pattern) override {
        pattern = TP_GEOM_PATTERN;
        return true;
    }
    bool CanImport() override { return true; }
    bool CanExport() override { return true; }
    bool OpenFile(const String& path) override {
        ++gProbe.openFileCalls;
        mode = 0;
        try {
            FStream file(path, FStream::kRead);
            char head[5] = {};
            uint32_t n = sizeof(head);
            file.Peek(head, n);
            if (n < 4 || std::memcmp(head, "TGEO", 4) != 0) return false;
            mode = n == 5 ? head[4] : 0;
            return true;
        } catch (const FException&) {
            return false;
        }
    }
    bool ReadObject(GeomObject** object, UVMesh** uvs, uint32_t* numLayers,
                    LayerImportInfo** layers) override {
        ++gProbe.readObjectCalls;
        gProbe.layersWanted = numLayers != nullptr && layers != nullptr;
        *object = nullptr;
        *uvs = nullptr;
        if (mode == 'F') {
            ShowDialogBox(String("The test model is broken."), String("Test Import"), kDlgOK | kDlgIconStop);
            return false;
        }
        // Meshes adopt arrays from MeshAlloc.
        Point3f* verts = MeshAlloc<Point3f>(3);
        verts[0] = Point3f(0, 0, 0);
        verts[1] = Point3f(1, 0, 0);
        verts[2] = Point3f(0, 1, 0);
        TriFace* faces = MeshAlloc<TriFace>(1);
        faces[0] = TriFace{{0, 1, 2}};
        if (mode == 'B') faces[0] = TriFace{{0, 1, 3}};  // a corner past the vertices
        *object = new TriObject(new TriMesh(3, verts, 1, faces));
        Point2f* tverts = MeshAlloc<Point2f>(3);
        tverts[0] = Point2f(0, 0);
        tverts[1] = Point2f(1, 0);
        tverts[2] = Point2f(0, 1);
        TriFace* tfaces = MeshAlloc<TriFace>(1);
        tfaces[0] = TriFace{{0, 1, 2}};
        // 'U': a UV mesh whose texture vertices run out before its faces do.
        *uvs = new UVMesh(mode == 'U' ? 2 : 3, tverts, 1, tfaces);
        if (gProbe.layersWanted && mode == 'L') {
            *numLayers = 2;
            *layers = new LayerImportInfo[2];
            (*layers)[0].name = "first";
            (*layers)[1].name = "second";
        }
        return true;
    }
    void ExportObject(const ModelExportInfo* info) override {
        ++gProbe.exportCalls;
        gProbe.exportFile = info->fileName.CStr();
        gProbe.exportLayers = info->numLayers;
        if (std::strstr(info->fileName.CStr(), "deny") != nullptr)
            throw FException(FException::kAccessDenied);
        // As a format whose question the user declined: nothing is written.
        if (std::strstr(info->fileName.CStr(), "decline") != nullptr) return;
        FStream out(info->fileName, FStream::kWrite);
        out.WriteBlock("tgeo", 4);
    }

  private:
    char mode = 0;
};
TestGeomFormat gGeom;
#endif

#if defined(TP_IMAGE_A)
TestImageFormat gImages[] = {{900, "TIMA", true}};
#elif defined(TP_IMAGE_C)
TestImageFormat gImages[] = {{900, "TIMA", true}, {902, "TIMC", true}, {904, "TIMW", false}};
#endif

class TestDesc final : public PluginDesc {
  public:
#if defined(TP_IMAGE_A)
    // A null slot first: the host skips it.
    uint32_t GetNumImageFmt() override {
        return 2;
    }
    PluginImage* GetImageFmt(uint32_t index) override {
        return index == 1 ? &gImages[0] : nullptr;
    }
#elif defined(TP_IMAGE_C)
    uint32_t GetNumImageFmt() override {
        return 3;
    }
    PluginImage* GetImageFmt(uint32_t index) override {
        return index < 3 ? &gImages[index] : nullptr;
    }
#endif
#ifdef TP_GEOM_ID
    uint32_t GetNumGeomFmt() override {
        return 1;
    }
    PluginGeom* GetGeomFmt(uint32_t index) override {
        return index == 0 ? &gGeom : nullptr;
    }
#endif
};
[[maybe_unused]] TestDesc gDesc;

}  // namespace

#ifndef TP_NO_VERSION_ENTRY
OV_PLUGIN_ENTRY uint32_t GetLibVersion() {
    return TP_LIB_VERSION;
}
#endif

#ifndef TP_NO_DESC_ENTRY
OV_PLUGIN_ENTRY PluginDesc* GetPluginDesc() {
#ifdef TP_NULL_DESC
    return nullptr;
#else
    return &gDesc;
#endif
}
#endif

OV_PLUGIN_ENTRY TestPluginProbe* TestPluginGetProbe() {
    return &gProbe;
}
