/*
 * Assembles glTF scenes in memory, turns them into file bytes and feeds them to the importer while
 * catching what it says. GltfBuilder keeps a JSON document and one binary string in step: its
 * adders return the index of what they added, so accessors are made before the mesh that names
 * them. Glb and Gltf serialise copies, so one builder can yield several files. A RecordingUI has
 * to be alive around Import to collect the messages, and the Imported result owns the model and
 * coordinates that an ExportRequest points to.
 */
#pragma once

// Helpers of the glTF plug-in tests: glTF files built from parts (buffers,
// accessors, nodes) and written as .glb or .gltf, a small real PNG, UI
// services that record every message, and imports through the format object.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "kernel/HierObject.h"
#include "kernel/TriMesh.h"
#include "kernel/UIServices.h"
#include "kernel/UVMesh.h"
#include "plugin/PluginInterface.h"
#include "plugins/gltf/GltfFormat.h"

namespace gltftest {

using nlohmann::json;
using testutil::TempDir;

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A 2 x 2 RGB PNG (red, green, blue, white), encoded by hand: stored
// (uncompressed) deflate blocks, real CRCs and Adler sum.
inline std::string SmallPng() {
    // CRC-32 as PNG uses it, taken bit by bit: 0u - (c & 1u) is all ones when the low bit is set
    // and zero otherwise, which applies the polynomial without a branch. The loop variable has to
    // be unsigned, or a byte such as 0xFF would be sign-extended into the upper bits.
    auto crc = [](const std::string& s) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : s) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    auto be32 = [](uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
        return s;
    };
    // The length counts the data alone, while the CRC covers type and data, so IEND has length 0
    // and still a CRC over its four letters.
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc(type + data));
    };
    // Each row is a filter byte 0 and two RGB pixels, 1 + 2 * 3 = 7 bytes. The explicit length is
    // needed because the literals contain zero bytes, at which a plain conversion would stop.
    const std::string raw = std::string("\0\xff\0\0\0\xff\0", 7) + std::string("\0\0\0\xff\xff\xff\xff", 7);
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    std::string z = "\x78\x01";
    z += '\x01';
    // A stored block gives its length low byte first and then the complement of it: 14 bytes
    // become 0E 00 F1 FF. The Adler sum after the data is big-endian instead.
    z += static_cast<char>(raw.size() & 0xFF);
    z += static_cast<char>(raw.size() >> 8);
    z += static_cast<char>(~raw.size() & 0xFF);
    z += static_cast<char>((~raw.size() >> 8) & 0xFF);
    z += raw + be32((b << 16) | a);
    const std::string ihdr = be32(2) + be32(2) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

// A glTF document with one binary buffer, built piece by piece.
struct GltfBuilder {
    json doc = {{"asset", {{"version", "2.0"}}}};
    std::string bin;

    // Padding comes first so that every view starts on a 4-byte boundary, and the offset is read
    // before the bytes are appended: after 18 bytes of indices the next view starts at 20. A
    // stride or target of 0 leaves its key out of the JSON.
    int View(const std::string& bytes, size_t stride = 0, int target = 0) {
        while (bin.size() % 4 != 0) bin += '\0';
        json v = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
        if (stride != 0) v["byteStride"] = stride;
        if (target != 0) v["target"] = target;
        bin += bytes;
        doc["bufferViews"].push_back(v);
        return static_cast<int>(doc["bufferViews"].size() - 1);
    }
    template <class T>
    static std::string Bytes(const std::vector<T>& v) {
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
    }
    // The count is in elements, not components, and is not compared with the view, so a test can
    // declare an accessor that does not fit. A negative view leaves bufferView out.
    int Accessor(int view, int componentType, size_t count, const char* type, bool normalized = false) {
        json a = {{"componentType", componentType}, {"count", count}, {"type", type}};
        if (view >= 0) a["bufferView"] = view;
        if (normalized) a["normalized"] = true;
        doc["accessors"].push_back(a);
        return static_cast<int>(doc["accessors"].size() - 1);
    }
    int Floats(const std::vector<float>& v, const char* type, int comps) {
        return Accessor(View(Bytes(v)), 5126, v.size() / static_cast<size_t>(comps), type);
    }
    int Indices(const std::vector<uint32_t>& idx, int componentType) {
        std::string bytes;
        for (uint32_t i : idx) {
            // Keeps the low-order bytes of the index, which come first on a little-endian host.
            // Values must fit the chosen type: 300 in one byte would be stored as 44.
            const size_t size = componentType == 5121 ? 1 : componentType == 5123 ? 2 : 4;
            bytes.append(reinterpret_cast<const char*>(&i), size);
        }
        return Accessor(View(bytes), componentType, idx.size(), "SCALAR");
    }
    int Node(const json& node) {
        doc["nodes"].push_back(node);
        return static_cast<int>(doc["nodes"].size() - 1);
    }
    int Mesh(const json& primitives, const std::string& name = "") {
        json m = {{"primitives", primitives}};
        if (!name.empty()) m["name"] = name;
        doc["meshes"].push_back(m);
        return static_cast<int>(doc["meshes"].size() - 1);
    }
    void Scene(const std::vector<int>& roots) {
        doc["scene"] = 0;
        doc["scenes"] = json::array({{{"nodes", roots}}});
    }

    std::string Glb() const {
        json d = doc;
        std::string b = bin;
        while (b.size() % 4 != 0) b += '\0';
        // A test that has put its own buffers entry into the document keeps it, which lets a wrong
        // byteLength reach the file. Otherwise the padded size is declared.
        if (!b.empty() && !d.contains("buffers")) d["buffers"] = json::array({{{"byteLength", b.size()}}});
        std::string text = d.dump();
        while (text.size() % 4 != 0) text += ' ';
        std::string out;
        auto u32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
        u32(0x46546C67);
        u32(2);
        // The total counts the 12-byte header, 8 bytes in front of each chunk and the padded
        // chunks. The JSON length therefore lies at offset 12 and the text at 20, where the import
        // tests patch finished files.
        u32(static_cast<uint32_t>(12 + 8 + text.size() + (b.empty() ? 0 : 8 + b.size())));
        u32(static_cast<uint32_t>(text.size()));
        u32(0x4E4F534A);
        out += text;
        if (!b.empty()) {
            u32(static_cast<uint32_t>(b.size()));
            u32(0x004E4942);
            out += b;
        }
        return out;
    }
    // The JSON with its buffer behind the given URI (a file name or a data
    // URI made here when binName is empty); the .bin is written by the caller.
    std::string Gltf(const std::string& binName) const {
        json d = doc;
        if (!bin.empty()) {
            std::string uri = binName;
            if (uri.empty()) {
                static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
                uri = "data:application/octet-stream;base64,";
                // Three bytes make 24 bits and four characters. A tail of one byte gives two
                // characters and "==", a tail of two gives three and "="; the absent bytes count
                // as zero in v.
                for (size_t i = 0; i < bin.size(); i += 3) {
                    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bin[i])) << 16;
                    if (i + 1 < bin.size())
                        v |= static_cast<uint32_t>(static_cast<unsigned char>(bin[i + 1])) << 8;
                    if (i + 2 < bin.size()) v |= static_cast<unsigned char>(bin[i + 2]);
                    uri += k[(v >> 18) & 63];
                    uri += k[(v >> 12) & 63];
                    uri += i + 1 < bin.size() ? k[(v >> 6) & 63] : '=';
                    uri += i + 2 < bin.size() ? k[v & 63] : '=';
                }
            }
            d["buffers"] = json::array({{{"byteLength", bin.size()}, {"uri", uri}}});
        }
        return d.dump(1);
    }
};

// UI services that answer every question with a fixed answer, cancel every
// file dialog and record the messages as "caption: text".
class RecordingUI final : public UIServices {
  public:
    // The earlier services are saved before the body installs this object, and the destructor puts
    // them back. Objects must therefore end in the reverse order of their creation, as nested
    // scopes do, or a destroyed one could be installed again.
    explicit RecordingUI(uint16_t answer = kDlgResultOK) : answer(answer), previous(GetUIServices()) {
        SetUIServices(this);
    }
    ~RecordingUI() override { SetUIServices(previous); }
    uint16_t MessageBox(const std::string& text, const std::string& caption, uint16_t) override {
        messages.push_back(caption + ": " + text);
        return answer;
    }
    bool FileDialog(FileDialogRequest&, std::string&) override { return false; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void* GetAppWindow() override { return nullptr; }

    std::string All() const {
        std::string s;
        for (const std::string& m : messages) s += m + "\n";
        return s;
    }

    uint16_t answer;
    std::vector<std::string> messages;

  private:
    UIServices* previous;
};

// What an import gave.
struct Imported {
    bool ok = false;
    std::unique_ptr<GeomObject> model;
    std::unique_ptr<UVMesh> uvs;
    std::vector<LayerImportInfo> layers;

    // Both accessors cast without a check and follow the pointer, so they are for use only once ok
    // has been tested: a file that OpenFile turns down leaves model null.
    const TriMesh* Mesh() const { return static_cast<HierObject*>(model.get())->mesh; }
    const HierObjNode* Root() const { return static_cast<HierObject*>(model.get())->root; }
};

inline Imported Import(const std::string& path, bool wantLayers = true) {
    Imported r;
    gltfplug::GltfFormat format;
    if (!format.OpenFile(String(path.c_str()))) return r;
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    uint32_t count = 0;
    LayerImportInfo* layers = nullptr;
    // Without layers both pointers are null and count stays 0, so the loop and the delete below
    // have nothing to do.
    r.ok = wantLayers ? format.ReadObject(&model, &uvs, &count, &layers)
                      : format.ReadObject(&model, &uvs, nullptr, nullptr);
    // The raw results get owners even when ReadObject returned false, so a test can see whether a
    // refused file still handed out a model.
    r.model.reset(model);
    r.uvs.reset(uvs);
    for (uint32_t i = 0; i < count; ++i) r.layers.push_back(std::move(layers[i]));
    delete[] layers;
    return r;
}

// Two sides of a square under a parent with a transform, each side with its
// own textured material, plus an untextured triangle in a mirrored node.
inline std::string Scene(const std::string& folder) {
    GltfBuilder b;
    auto prim = [&](std::vector<float> pos, std::vector<float> uv, int material) {
        json p = {{"attributes",
                   {{"POSITION", b.Floats(pos, "VEC3", 3)}, {"TEXCOORD_0", b.Floats(uv, "VEC2", 2)}}}};
        if (material >= 0) p["material"] = material;
        return p;
    };
    const int mesh = b.Mesh(json::array({prim({0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 1, 1, 1, 1, 0}, 0),
                                         prim({0, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 1, 0, 0, 0.5f}, 1)}));
    const int plain = b.Mesh(json::array({prim({0, 0, 0, 0, 0, 1, 0, 1, 0}, {0, 0, 0, 0, 0, 0}, -1)}));
    // Nodes are numbered in the order of these calls, Body 0, Panel 1, Fin 2, so the children can
    // be named before they are added. The rotation is a unit quaternion about y: 0.36 + 0.64 = 1.
    b.Node(
        {{"name", "Body"}, {"translation", {1, 2, 3}}, {"rotation", {0, 0.6, 0, 0.8}}, {"children", {1, 2}}});
    b.Node({{"name", "Panel"}, {"scale", {2, 1, 1}}, {"mesh", mesh}});
    b.Node({{"name", "Fin"}, {"scale", {-1, 1, 1}}, {"mesh", plain}});
    b.Scene({0});
    b.doc["images"] =
        json::array({{{"bufferView", b.View(SmallPng())}, {"mimeType", "image/png"}}, {{"uri", "wood.png"}}});
    b.doc["samplers"] = json::array({{{"wrapS", 33071}, {"wrapT", 33071}}});
    b.doc["textures"] = json::array({{{"source", 0}, {"sampler", 0}}, {{"source", 1}}});
    b.doc["materials"] =
        json::array({{{"name", "Paint"},
                      {"pbrMetallicRoughness",
                       {{"baseColorTexture", {{"index", 0}}}, {"baseColorFactor", {1, 1, 1, 0.25}}}}},
                     {{"name", "Wood"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 1}}}}}}});
    WriteBytes(folder + "/wood.png", SmallPng());
    WriteBytes(folder + "/scene.glb", b.Glb());
    return folder + "/scene.glb";
}

// The export record of an import: one layer per suggestion, on the model's
// own texture coordinates.
struct ExportRequest {
    std::vector<ModelExportLayer> layers;
    ModelExportInfo info;

    // The request borrows the model and the texture coordinates from r, which must outlive it.
    ExportRequest(Imported& r, const std::string& file) {
        for (const LayerImportInfo& l : r.layers) {
            ModelExportLayer e;
            e.name = l.name;
            e.texFile = l.texFile;
            e.uv = r.uvs.get();
            e.faces = l.faces;
            e.opacity = l.opacity;
            e.tileU = l.tileU;
            e.tileV = l.tileV;
            layers.push_back(std::move(e));
        }
        info.fileName = file.c_str();
        info.model = r.model.get();
        info.modelColor[0] = 0.5f;
        info.numLayers = static_cast<uint32_t>(layers.size());
        // Taken after the loop, since adding to the vector can move its storage. A copy of the
        // request would still point into the vector of the original.
        info.layers = layers.data();
    }
};

}  // namespace gltftest
