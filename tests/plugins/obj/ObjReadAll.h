#pragma once

// The OBJ reader's whole result as bytes, for comparing reads at different
// thread counts and chunk sizes, and random OBJ texts that exercise every
// statement, corner form, line end and join the reader knows.

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "kernel/HierObject.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "plugin/PluginInterface.h"
#include "plugins/obj/ObjReader.h"

namespace objtest {

// n counts elements, not bytes, and p may be null when n is zero. The objects are copied as they
// lie in memory, so padding in T would take part in the comparison.
template <class T>
void AppendBytes(std::string& out, const T* p, size_t n) {
    if (n != 0) out.append(reinterpret_cast<const char*>(p), n * sizeof(T));
}

// Widens v to 64 bits, so a count takes eight bytes whatever its own type.
inline void AppendWord(std::string& out, uint64_t v) {
    AppendBytes(out, &v, 1);
}

// "error <ErrorObj>" or every array, node and layer set the reader handed out.
// chunksRead, when given, receives the number of chunks the read went through.
// Without lineMasks every line is read byte by byte; texts of at least
// onePassFrom bytes are read in one pass on one thread.
inline std::string ReadAll(const std::string& text, bool wantLayers = true, uint64_t chunkBytes = 0,
                           uint32_t* chunksRead = nullptr, bool lineMasks = true,
                           uint64_t onePassFrom = quillo::ObjReader::kOnePassMinBytes) {
    quillo::ObjReader reader;
    if (chunkBytes != 0) reader.SetChunkBytes(chunkBytes);
    reader.SetLineMasks(lineMasks);
    reader.SetOnePassMinBytes(onePassFrom);
    try {
        reader.Read(text.data(), text.data() + text.size(), wantLayers);
    } catch (quillo::ErrorObj e) {
        return "error " + std::to_string(int(e));
    }
    if (chunksRead != nullptr) *chunksRead = reader.ChunksRead();
    std::unique_ptr<HierObject> model(reader.TakeModel());
    std::unique_ptr<UVMesh> uvs(reader.TakeUVs());
    uint32_t numLayers = 0;
    std::unique_ptr<LayerImportInfo[]> layers(reader.TakeLayers(numLayers));
    std::string out = "ok ";
    const TriMesh& m = *model->mesh;
    AppendWord(out, m.numVerts);
    AppendWord(out, m.numFaces);
    AppendBytes(out, m.verts, m.numVerts);
    AppendBytes(out, m.faces, m.numFaces);
    AppendWord(out, m.autoNormals);
    if (m.autoNormals == 0) {
        AppendWord(out, m.numNormals);
        AppendBytes(out, m.normals, m.numNormals);
        AppendBytes(out, m.normalFaces, m.numFaces);
    }
    AppendWord(out, uvs != nullptr);
    if (uvs != nullptr) {
        AppendWord(out, uvs->numTVerts);
        AppendBytes(out, uvs->tVerts, uvs->numTVerts);
        AppendBytes(out, uvs->tFaces, uvs->numTFaces);
    }
    for (uint32_t i = 0; i < model->root->NumChildren(); ++i) {
        const HierObjNode* n = model->root->GetChild(i);
        out += n->name.CStr();
        const uint32_t runs[] = {n->firstFace, n->faceCount, n->firstVert,
                                 n->vertCount, n->firstNorm, n->normCount};
        AppendBytes(out, runs, 6);
    }
    AppendWord(out, numLayers);
    for (uint32_t i = 0; i < numLayers; ++i) {
        out += layers[i].name.CStr();
        AppendWord(out, layers[i].faces.GetSize());
        AppendBytes(out, layers[i].faces.GetWords(), (layers[i].faces.GetSize() + 31) / 32);
    }
    return out;
}

// A random OBJ text of about `statements` statements. With `hostile`, some
// statements are malformed, so that errors and their order are compared too.
inline std::string RandomObj(uint32_t seed, uint32_t statements, bool hostile) {
    std::mt19937 rng(seed);
    // n must not be zero, since the remainder would be undefined.
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const char* lineEnds[] = {"\n", "\r\n", "\r", "\n\n", " \n"};
    const char* const eol = lineEnds[pick(5)];
    // With the line end that starts with a space, that space would come between the backslash and
    // the line feed, so joined lines take the bare line feed.
    const char* const joinEol = eol[0] == ' ' ? "\n" : eol;
    const char* numbers[] = {
        "0", "1", "-1", "0.5", "1e-3", "-2.25E+2", "3.", ".75", "0.1000000000000000055511"};
    auto num = [&] {
        // Whole parts run from -1000 to 999. The fraction is not padded with zeros: a draw of 5
        // gives .5.
        return pick(3) == 0 ? std::string(numbers[pick(9)])
                            : std::to_string(int(pick(2000)) - 1000) + "." + std::to_string(pick(1000000));
    };
    std::string out;
    uint32_t nv = 0, nt = 0, nn = 0;
    // The corner form of each face: p, p/t, p/t/n, p//n.
    for (uint32_t s = 0; s < statements; ++s) {
        const uint32_t kind = pick(100);
        if (kind < 30) {
            out += "v " + num() + " " + num() + " " + num();
            if (pick(10) == 0) out += " " + num();
            ++nv;
        } else if (kind < 40) {
            out += "vt " + num();
            if (pick(5) != 0) out += " " + num();
            ++nt;
        } else if (kind < 50) {
            out += "vn " + num() + " " + num() + " " + num();
            ++nn;
        } else if (kind < 85 && (nv != 0 || hostile)) {
            const uint32_t corners = pick(12) == 0 ? 3 + pick(40) : 3 + pick(3);
            // Bit 0 adds a texture index and bit 1 a normal index, each only once such a statement
            // has been written: 3 gives p/t/n and 2 gives p//n.
            const uint32_t form = (nt == 0 ? 0 : pick(2)) + (nn == 0 ? 0 : 2 * pick(2));
            out += "f";
            for (uint32_t c = 0; c < corners; ++c) {
                auto index = [&](uint32_t count) {
                    // Reached for positions in hostile texts when a face comes before the first v;
                    // index 1 is then out of range.
                    if (count == 0) return std::string("1");
                    // Nearby corners make real polygons; some repeat, some count back.
                    uint32_t i = pick(4) == 0 ? pick(count) : (count > 8 ? count - 1 - pick(8) : pick(count));
                    // i counts from zero. With count 10 and i 7 the result is -3 or 8, two
                    // spellings of the same entry.
                    return pick(4) == 0 ? std::to_string(int64_t(i) - int64_t(count)) : std::to_string(i + 1);
                };
                out += (pick(8) == 0 ? "\t" : " ") + index(nv);
                if (form == 1) out += "/" + index(nt);
                if (form == 3) out += "/" + index(nt) + "/" + index(nn);
                if (form == 2) out += "//" + index(nn);
                if (c + 1 < corners && pick(30) == 0) out += std::string(" \\") + joinEol;  // joined line
            }
        } else if (kind < 90) {
            // Face draws also end up here while a text that is not hostile has no position yet.
            const char* names[] = {"", "a", "b b", "default", "c", "\xC3\xA9t\xC3\xA9"};
            out += std::string("g ") + names[pick(6)];
        } else if (kind < 94) {
            const char* names[] = {"red", "blue green", "default", "\xE2\x82\xAC"};
            out += std::string("usemtl ") + names[pick(4)];
        } else if (kind < 97) {
            out += "# comment " + std::string(pick(3) == 0 ? 200 : 5, 'x');
            if (pick(5) == 0)
                out += std::string(" \\") + joinEol + "v 9 9 9";  // a comment joins its next line
        } else {
            const char* other[] = {"s 1", "o object", "mtllib x.mtl", "l 1 2", "vp 0.5"};
            out += other[pick(5)];
        }
        if (hostile && pick(400) == 0) {
            const char* bad[] = {" x", " 1/", "/", " 99999999999", " #"};
            out += bad[pick(5)];
        }
        if (pick(20) == 0) out += " # trailing";
        out += eol;
    }
    return out;
}

}  // namespace objtest
