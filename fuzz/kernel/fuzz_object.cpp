// Restores the saved state of a model object (TriObject or HierObject) or a
// UV mesh from arbitrary bytes. The first byte chooses what is read and how
// many layers the project has, the second the size of the mesh; the rest is
// the stream. Whatever restores must be consistent and usable: every face set
// the size of the mesh, no hidden face selected, UV indices in range, and
// the face commands and a save must work on the result.

#include <memory>
#include <vector>

#include "FuzzFile.h"
#include "kernel/FStream.h"
#include "kernel/HierObject.h"
#include "kernel/KernelHooks.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "kernel/UVMesh.h"

namespace {

uint32_t gLayers = 0;

// n unit squares along x, two faces each.
TriMesh* Strip(uint32_t n) {
    Point3f* v = MeshAlloc<Point3f>(2 * (n + 1));
    for (uint32_t i = 0; i <= n; ++i) {
        v[i] = Point3f(float(i), 0, 0);
        v[n + 1 + i] = Point3f(float(i), 1, 0);
    }
    TriFace* f = MeshAlloc<TriFace>(2 * n);
    for (uint32_t k = 0; k < n; ++k) {
        f[2 * k] = TriFace{{k, k + 1, n + 2 + k}};
        f[2 * k + 1] = TriFace{{k, n + 2 + k, n + 1 + k}};
    }
    return new TriMesh(2 * (n + 1), v, 2 * n, f);
}

void CheckObject(TriObject& o) {
    const uint32_t nf = o.mesh->numFaces;
    if (o.mesh->faceHidden.GetSize() != nf || o.mesh->faceSel.GetSize() != nf) __builtin_trap();
    if (o.numTex != gLayers) __builtin_trap();
    for (uint32_t i = 0; i < o.numTex; ++i)
        if (o.affected[i].GetSize() != nf) __builtin_trap();
    BitArray both = o.mesh->faceSel & o.mesh->faceHidden;
    if (both.NumberSet() != 0) __builtin_trap();
    // The commands must run on whatever was restored.
    o.SelectInvertFaces();
    if (o.numTex != 0) {
        o.CommitSelFaces(0);
        o.SelectAcquireFaces(o.numTex - 1);
    }
    o.HideSelFaces();
    o.UnHideAllFaces();
    static const std::string path = fuzzfile::MakeScratch("fuzz_object_rt");
    {
        FStream out(path.c_str(), FStream::kWrite);
        o.SaveOn(out);
    }
    FStream in(path.c_str(), FStream::kRead);
    if (o.RestoreFrom(in)) __builtin_trap();  // its own save matches it
}

void ReadObject(const std::string& path, uint16_t mode, bool hier, uint32_t squares) {
    std::unique_ptr<TriObject> o(
        hier ? new HierObject(Strip(squares), new HierObjNode("all", 0, 2 * squares, 0, 0, 0, 0))
             : new TriObject(Strip(squares)));
    FStream in(path.c_str(), mode);
    try {
        o->RestoreFrom(in);
    } catch (const FException&) {
        return;
    }
    CheckObject(*o);
}

void ReadUVMesh(const std::string& path, uint16_t mode) {
    FStream in(path.c_str(), mode);
    UVMesh uv;
    try {
        while (in.GetPos() < in.GetLength()) {
            uv.RestoreFrom(in);
            if (!uv.CheckMesh()) __builtin_trap();
        }
    } catch (const FException&) {
        if (!uv.CheckMesh()) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const std::string path = fuzzfile::MakeScratch("fuzz_object");
    fuzzfile::Write(path, data + 2, size - 2);
    gLayers = data[0] & 7;
    SetLayerCountHook([] { return gLayers; });
    const uint32_t squares = data[1] % 33;
    try {
        for (uint16_t mode : {FStream::kRead, uint16_t(FStream::kRead | FStream::kWrite)}) {
            if (data[0] & 0x10) {
                ReadUVMesh(path, mode);
            } else {
                ReadObject(path, mode, (data[0] & 0x08) != 0, squares);
            }
        }
    } catch (const FException&) {
        __builtin_trap();  // opening and saving the scratch files must not fail
    }
    return 0;
}
