#pragma once

// Two tiny file formats for the project tests, shared by the test plug-in
// that reads and writes them and by the tests that make the files.
//
// Image "PRJI": magic, i32 width, i32 height, u8 has-alpha, the colour block
// (blue, green, red, rows padded to 4, bottom row first), then the alpha
// block when present.
//
// Model "PRJM": magic, u32 vertex count, u32 face count, u8 has-UVs, u32
// suggestion count; the vertices (3 floats), the faces (3 u32); with UVs one
// (u, v) per vertex, the texture faces equal to the faces; then the layer
// suggestions: name, texture file, alpha file (u16 length + bytes each),
// u32 projection type, u8 tile U, u8 tile V, u8 hidden, f32 opacity, u32
// first face and u32 face count of the affected run.

#include <cstdint>
#include <string>
#include <vector>

namespace prjfmt {

constexpr uint32_t kImageFormatId = 0x50524A49;
constexpr uint32_t kModelFormatId = 0x50524A4D;
constexpr char kImageMagic[4] = {'P', 'R', 'J', 'I'};
constexpr char kModelMagic[4] = {'P', 'R', 'J', 'M'};

struct Suggestion {
    std::string name;
    std::string texFile;
    std::string alphaFile;
    uint32_t projType = 4;
    uint8_t tileU = 1;
    uint8_t tileV = 1;
    uint8_t hidden = 0;
    float opacity = 1.0f;
    uint32_t firstFace = 0;
    uint32_t faceCount = 0;
};

struct ModelData {
    std::vector<float> verts;     // x, y, z per vertex
    std::vector<uint32_t> faces;  // three per face
    std::vector<float> uvs;       // u, v per vertex; empty for none
    std::vector<Suggestion> suggestions;
};

struct ImageData {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> color;  // padded rows, bottom first, BGR
    std::vector<uint8_t> alpha;  // padded rows; empty for none
};

inline size_t ColorRow(int32_t w) {
    return (3 * static_cast<size_t>(w) + 3) & ~size_t{3};
}
inline size_t AlphaRow(int32_t w) {
    return (static_cast<size_t>(w) + 3) & ~size_t{3};
}

inline void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutF32(std::string& out, float f) {
    uint32_t v;
    static_assert(sizeof(v) == sizeof(f));
    __builtin_memcpy(&v, &f, 4);
    PutU32(out, v);
}
inline void PutStr(std::string& out, const std::string& s) {
    out.push_back(static_cast<char>(s.size() & 0xFF));
    out.push_back(static_cast<char>((s.size() >> 8) & 0xFF));
    out += s;
}

inline std::string EncodeImage(const ImageData& img) {
    std::string out(kImageMagic, 4);
    PutU32(out, static_cast<uint32_t>(img.width));
    PutU32(out, static_cast<uint32_t>(img.height));
    out.push_back(img.alpha.empty() ? 0 : 1);
    out.append(reinterpret_cast<const char*>(img.color.data()), img.color.size());
    out.append(reinterpret_cast<const char*>(img.alpha.data()), img.alpha.size());
    return out;
}

inline std::string EncodeModel(const ModelData& m) {
    std::string out(kModelMagic, 4);
    PutU32(out, static_cast<uint32_t>(m.verts.size() / 3));
    PutU32(out, static_cast<uint32_t>(m.faces.size() / 3));
    out.push_back(m.uvs.empty() ? 0 : 1);
    PutU32(out, static_cast<uint32_t>(m.suggestions.size()));
    for (float f : m.verts) PutF32(out, f);
    for (uint32_t f : m.faces) PutU32(out, f);
    for (float f : m.uvs) PutF32(out, f);
    for (const Suggestion& s : m.suggestions) {
        PutStr(out, s.name);
        PutStr(out, s.texFile);
        PutStr(out, s.alphaFile);
        PutU32(out, s.projType);
        out.push_back(static_cast<char>(s.tileU));
        out.push_back(static_cast<char>(s.tileV));
        out.push_back(static_cast<char>(s.hidden));
        PutF32(out, s.opacity);
        PutU32(out, s.firstFace);
        PutU32(out, s.faceCount);
    }
    return out;
}

}  // namespace prjfmt
