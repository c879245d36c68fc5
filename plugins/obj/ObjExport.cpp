#include "plugins/obj/ObjExport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "kernel/AtomicFile.h"
#include "kernel/HierObject.h"
#include "kernel/String.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "plugin/HostServices.h"
#include "plugin/PluginInterface.h"
#include "plugins/obj/ObjStrings.h"

namespace quillo {

namespace {

// A node's runs in the mesh.
struct Run {
    std::string name;
    uint32_t firstFace, faceCount;
    uint32_t firstVert, vertCount;
    uint32_t firstNorm, normCount;
};

// Text assembled in large blocks: the stream writes each block with one
// system call.
class BlockWriter {
  public:
    explicit BlockWriter(FStream& s) : stream(s) { buf.reserve(kBlock + 256); }
    void Put(std::string_view s) {
        buf.append(s);
        if (buf.size() >= kBlock) Flush();
    }
    void Put(char c) { buf += c; }
    // A number as PutDouble writes it: six digits after the point, in fixed
    // form between -1e10 and 1e10 (both excluded), else in exponent form.
    void Double(double v) {
        char tmp[64];
        const bool fixed = v > -1e10 && v < 1e10;
        const auto r = std::to_chars(tmp, tmp + sizeof tmp, v,
                                     fixed ? std::chars_format::fixed : std::chars_format::scientific, 6);
        buf.append(tmp, r.ptr);
    }
    void Uint(uint64_t v) {
        char tmp[24];
        const auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
        buf.append(tmp, r.ptr);
    }
    void EndLine() {
        buf += '\n';
        if (buf.size() >= kBlock) Flush();
    }
    void Flush() {
        if (!buf.empty()) stream.WriteBlock(buf.data(), static_cast<uint32_t>(buf.size()));
        buf.clear();
    }

  private:
    static constexpr size_t kBlock = size_t{1} << 20;
    FStream& stream;
    std::string buf;
};

// Group names keep every printable character (UTF-8 text included); spaces
// and control characters become "_". So does a "\" at the end, which would
// join the next line to the group statement, and a "#" at the start, which
// would make the name a comment.
std::string GroupName(const char* name) {
    std::string out(name);
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) c = '_';
    }
    if (!out.empty() && out.back() == '\\') out.back() = '_';
    if (!out.empty() && out.front() == '#') out.front() = '_';
    return out;
}

// ASCII letters and digits stay; every other character (a whole UTF-8
// sequence counting as one) becomes "_".
std::string SanitisedMaterial(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(name[i]);
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) {
            out += static_cast<char>(u);
            continue;
        }
        out += '_';
        if (u >= 0xC0) {
            while (i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

// The name with the counter k written at its end: two digits appended, and
// from 100 on the further digits over the name's last characters.
std::string WithCounter(const std::string& base, uint32_t k) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02u", k);
    const size_t n = std::strlen(digits);
    const size_t keep = n > 2 ? (base.size() > n - 2 ? base.size() - (n - 2) : 0) : base.size();
    return base.substr(0, keep) + digits;
}

// The faces of the mesh each layer ends with: 0 none, i + 1 layer i. Also
// tells whether any face is in two layers.
std::vector<uint32_t> FaceMaterials(const ModelExportInfo& info, uint32_t numFaces, bool& overlap) {
    std::vector<uint32_t> mat(numFaces, 0);
    overlap = false;
    for (uint32_t i = 0; i < info.numLayers; ++i) {
        const BitArray& set = info.layers[i].faces;
        const uint32_t n = std::min(set.GetSize(), numFaces);
        const uint32_t* words = set.GetWords();
        for (uint32_t w = 0; w * 32 < n; ++w) {
            uint32_t bits = words[w];
            if (w * 32 + 32 > n) bits &= (uint32_t{1} << (n - w * 32)) - 1;
            while (bits != 0) {
                const uint32_t f = w * 32 + static_cast<uint32_t>(__builtin_ctz(bits));
                bits &= bits - 1;
                if (mat[f] != 0) overlap = true;
                mat[f] = i + 1;
            }
        }
    }
    return mat;
}

// The runs to write: the nodes with faces in tree order, or one run over the
// whole mesh for an object without a tree, or when a node's runs do not fit
// the mesh (a face of a node using a position or normal outside its runs).
std::vector<Run> CollectRuns(GeomObject* model, const TriMesh& mesh, bool normals) {
    std::vector<Run> runs;
    const Run whole{"", 0, mesh.numFaces, 0, mesh.numVerts, 0, normals ? mesh.numNormals : 0};
    HierObjNode* root = model->IsSubClassOf(2) ? static_cast<HierObject*>(model)->root : nullptr;
    if (root == nullptr) return {whole};

    std::vector<const HierObjNode*> stack;
    for (uint32_t i = root->NumChildren(); i-- > 0;) stack.push_back(root->GetChild(i));
    while (!stack.empty()) {
        const HierObjNode* node = stack.back();
        stack.pop_back();
        for (uint32_t i = node->NumChildren(); i-- > 0;) stack.push_back(node->GetChild(i));
        if (node->faceCount == 0) continue;
        Run r{node->name.CStr(),
              node->firstFace,
              node->faceCount,
              node->firstVert,
              node->vertCount,
              normals ? node->firstNorm : 0,
              normals ? node->normCount : 0};
        bool fits = uint64_t(r.firstFace) + r.faceCount <= mesh.numFaces &&
                    uint64_t(r.firstVert) + r.vertCount <= mesh.numVerts &&
                    uint64_t(r.firstNorm) + r.normCount <= (normals ? mesh.numNormals : 0);
        for (uint32_t f = r.firstFace; fits && f < r.firstFace + r.faceCount; ++f) {
            for (int c = 0; c < 3; ++c) {
                fits = fits && mesh.faces[f][c] - r.firstVert < r.vertCount;
                if (normals) fits = fits && mesh.normalFaces[f][c] - r.firstNorm < r.normCount;
            }
        }
        if (!fits) return {whole};
        runs.push_back(std::move(r));
    }
    // Every face must be written exactly once: a tree whose nodes miss faces
    // (the root's own, say) or share them is written as one group instead.
    std::vector<uint8_t> covered(mesh.numFaces, 0);
    for (const Run& r : runs) {
        for (uint32_t f = r.firstFace; f < r.firstFace + r.faceCount; ++f) {
            if (covered[f]++ != 0) return {whole};
        }
    }
    for (uint8_t c : covered) {
        if (c == 0) return {whole};
    }
    return runs;
}

// A name inside a comment line: line ends would end the comment early.
std::string CommentText(const char* name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

}  // namespace

std::vector<std::string> MaterialNames(const std::vector<std::string>& layerNames,
                                       const std::vector<bool>& used) {
    std::vector<std::string> names(layerNames.size() + 1);
    names[0] = ObjText(3072);
    for (size_t i = 1; i <= layerNames.size(); ++i) {
        if (!used[i]) continue;
        const std::string base =
            SanitisedMaterial(layerNames[i - 1].empty() ? ObjText(3072) : layerNames[i - 1]);
        std::string name = base;
        uint32_t k = 0;
        for (size_t j = 0; j < i; ++j) {
            if (names[j].empty() || (j == 0 && !used[0])) continue;
            if (String(name.c_str()).Compare(names[j].c_str(), 0) != 0) continue;
            name = WithCounter(base, ++k);
            j = size_t(-1);  // compare again from entry 0
        }
        names[i] = std::move(name);
    }
    return names;
}

void ExportObj(const ModelExportInfo& info) {
    if (info.model == nullptr || (info.numLayers != 0 && info.layers == nullptr)) {
        throw FException(FException::kBadParam);
    }
    try {
        const TriMesh* mesh = info.model->GetRenderMesh();
        if (mesh == nullptr) throw FException(FException::kBadParam);

        bool overlap = false;
        const std::vector<uint32_t> faceMat = FaceMaterials(info, mesh->numFaces, overlap);
        if (info.numLayers >= 2 && overlap) {
            if (ShowDialogBox(String(ObjText(2561)), String(ObjText(2560)), kDlgOKCancel | kDlgIconStop) ==
                kDlgResultCancel) {
                return;
            }
        }

        std::vector<bool> used(info.numLayers + 1, false);
        for (uint32_t m : faceMat) used[m] = true;
        std::vector<std::string> layerNames;
        uint32_t maxTVerts = 0;
        for (uint32_t i = 0; i < info.numLayers; ++i) {
            layerNames.emplace_back(info.layers[i].name.CStr());
            if (!used[i + 1]) continue;
            const UVMesh* uv = info.layers[i].uv;
            if (uv == nullptr || uv->numTFaces < mesh->numFaces || !uv->CheckMesh()) {
                throw FException(FException::kBadParam);
            }
            maxTVerts = std::max(maxTVerts, uv->numTVerts);
        }
        const std::vector<std::string> matNames = MaterialNames(layerNames, used);

        const bool normals = mesh->normals != nullptr && mesh->numNormals != 0 && mesh->autoNormals == 0;
        const std::vector<Run> runs = CollectRuns(info.model, *mesh, normals);

        AtomicFile file(info.fileName);
        BlockWriter out(file.Stream());
        std::vector<uint32_t> seen(maxTVerts, UINT32_MAX);  // per texture vertex: section that wrote it
        std::vector<uint32_t> fileIndex(maxTVerts, 0);
        std::vector<uint32_t> section;
        std::vector<uint32_t> perMaterial(info.numLayers + 1);
        uint64_t posTotal = 0, nrmTotal = 0, texTotal = 0;
        uint32_t sectionId = 0;

        for (const Run& r : runs) {
            if (r.name.empty()) {
                out.Put("# begin mesh");
            } else {
                out.Put("# begin mesh \"");
                out.Put(CommentText(r.name.c_str()));
                out.Put('"');
            }
            out.EndLine();
            out.Put("g ");
            out.Put(GroupName(r.name.c_str()));
            out.EndLine();
            for (uint32_t v = r.firstVert; v < r.firstVert + r.vertCount; ++v) {
                const Point3f& p = mesh->verts[v];
                out.Put("v ");
                out.Double(p.x);
                out.Put(' ');
                out.Double(p.y);
                out.Put(' ');
                out.Double(p.z);
                out.EndLine();
            }
            for (uint32_t n = r.firstNorm; n < r.firstNorm + r.normCount; ++n) {
                const Point3f p = mesh->normals[n].Normalized();
                out.Put("vn ");
                out.Double(p.x);
                out.Put(' ');
                out.Double(p.y);
                out.Put(' ');
                out.Double(p.z);
                out.EndLine();
            }

            std::fill(perMaterial.begin(), perMaterial.end(), 0);
            for (uint32_t f = r.firstFace; f < r.firstFace + r.faceCount; ++f) ++perMaterial[faceMat[f]];
            for (uint32_t m = 0; m <= info.numLayers; ++m) {
                if (perMaterial[m] == 0) continue;
                if (m == 0) {
                    out.Put("# no material");
                } else {
                    out.Put("# use material \"");
                    out.Put(CommentText(info.layers[m - 1].name.CStr()));
                    out.Put('"');
                }
                out.EndLine();
                out.Put("usemtl ");
                out.Put(matNames[m]);
                out.EndLine();

                const UVMesh* uv = m != 0 ? info.layers[m - 1].uv : nullptr;
                if (uv != nullptr) {
                    // The texture coordinates of this section's faces, once
                    // each, in ascending order.
                    ++sectionId;
                    section.clear();
                    for (uint32_t f = r.firstFace; f < r.firstFace + r.faceCount; ++f) {
                        if (faceMat[f] != m) continue;
                        for (uint32_t t : uv->tFaces[f].v) {
                            if (seen[t] != sectionId) {
                                seen[t] = sectionId;
                                section.push_back(t);
                            }
                        }
                    }
                    std::sort(section.begin(), section.end());
                    for (size_t k = 0; k < section.size(); ++k) {
                        const Point2f& t = uv->tVerts[section[k]];
                        fileIndex[section[k]] = static_cast<uint32_t>(k);
                        out.Put("vt ");
                        out.Double(t.x);
                        out.Put(' ');
                        out.Double(t.y);
                        out.EndLine();
                    }
                }
                for (uint32_t f = r.firstFace; f < r.firstFace + r.faceCount; ++f) {
                    if (faceMat[f] != m) continue;
                    out.Put('f');
                    for (int c = 0; c < 3; ++c) {
                        out.Put(' ');
                        out.Uint(mesh->faces[f][c] - r.firstVert + posTotal + 1);
                        if (uv != nullptr) {
                            out.Put('/');
                            out.Uint(fileIndex[uv->tFaces[f][c]] + texTotal + 1);
                        }
                        if (normals) {
                            out.Put(uv != nullptr ? "/" : "//");
                            out.Uint(mesh->normalFaces[f][c] - r.firstNorm + nrmTotal + 1);
                        }
                    }
                    out.EndLine();
                }
                if (uv != nullptr) texTotal += section.size();
            }
            out.Put('g');
            out.EndLine();
            posTotal += r.vertCount;
            nrmTotal += r.normCount;
        }
        out.Flush();
        file.Commit();
    } catch (const std::bad_alloc&) {
        throw FException(FException::kOutOfMemory);
    }
}

}  // namespace quillo
