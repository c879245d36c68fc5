#include "project/ModelState.h"

#include <memory>
#include <new>
#include <typeinfo>

#include "kernel/BitArray.h"
#include "kernel/FStream.h"
#include "kernel/GeomObject.h"
#include "kernel/HierObject.h"
#include "kernel/StreamIO.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"

namespace {

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Bytes of a stored BitArray of count bits: its count and its words.
uint64_t StoredBitsBytes(uint32_t count) {
    return 4 + 4 * ((static_cast<uint64_t>(count) + 31) / 32);
}

// Moves past one stored BitArray in the mapped bytes; false when it does
// not fit in them.
bool SkipStoredBits(const uint8_t*& p, uint64_t& left) {
    if (left < 4) return false;
    const uint64_t bytes = StoredBitsBytes(Le32(p));
    if (bytes > left) return false;
    p += bytes;
    left -= bytes;
    return true;
}

// Whether the whole state at the stream's position lies inside the file:
// the hidden faces, the set count and that many sets.
bool StateFits(const FStream& stream) {
    const uint8_t* p = stream.MapCursor();
    uint64_t left = stream.MapBytesLeft();
    if (!SkipStoredBits(p, left) || left < 4) return false;
    const uint32_t stored = Le32(p);
    p += 4;
    left -= 4;
    // Each set takes at least four bytes, so the walk ends within the file.
    for (uint32_t i = 0; i < stored; ++i) {
        if (!SkipStoredBits(p, left)) return false;
    }
    return true;
}

// Reads the stored set at the stream's position into set. A stored set of
// the face count goes straight into a set that already has that size;
// anything else is read as it is and then sized to the face count keeping
// its bits, which counts as a mismatch.
void ReadSet(FStream& stream, BitArray& set, uint32_t numFaces, bool& mismatch) {
    const uint32_t count = Le32(stream.MapCursor());
    if (count != 0 && count == numFaces && set.GetSize() == count) {
        stream.SetPos(4, FStream::kSeekCur);
        // The words are the set's own storage, allocated writable.
        stream.ReadBlock(const_cast<uint32_t*>(set.GetWords()), set.GetMemUsage());
        return;
    }
    set.RestoreFrom(stream);
    if (set.GetSize() != numFaces) {
        set.SetSize(numFaces, 1);
        mismatch = true;
    }
}

void SetAllFaces(BitArray& set, uint32_t numFaces) {
    if (set.GetSize() != numFaces) set.SetSize(numFaces);
    set.SetAll(1);
}

// The kernel's own mesh objects, whose sets this code may keep and fill in
// place; null for anything else (a plug-in's own class reads itself).
TriObject* OwnMeshObject(GeomObject& model) {
    const std::type_info& type = typeid(model);
    if (type != typeid(TriObject) && type != typeid(HierObject)) return nullptr;
    auto* tri = static_cast<TriObject*>(&model);
    return tri->mesh != nullptr ? tri : nullptr;
}

// Gives the model exactly numLayers sets, keeping the storage of the sets
// it holds (their bits are left as they were). Throws std::bad_alloc before
// changing anything.
BitArray* SizeSetTable(TriObject& model, uint32_t numLayers) {
    if (model.numTex == numLayers) return model.affected;
    BitArray* sets = numLayers != 0 ? new BitArray[numLayers] : nullptr;
    const uint32_t kept = model.numTex < numLayers ? model.numTex : numLayers;
    for (uint32_t i = 0; i < kept; ++i) sets[i] = std::move(model.affected[i]);
    delete[] model.affected;
    model.affected = sets;
    model.numTex = numLayers;
    return sets;
}

bool RestoreInPlace(TriObject& model, FStream& stream, uint32_t numLayers) {
    TriMesh& mesh = *model.mesh;
    const uint32_t nf = mesh.numFaces;
    bool mismatch = false;

    BitArray hidden;
    hidden.RestoreFrom(stream);
    if (hidden.GetSize() != nf) {
        hidden.SetSize(nf, 1);
        mismatch = true;
    }

    const uint32_t stored = streamio::ReadU32(stream);
    BitArray* sets = SizeSetTable(model, numLayers);
    for (uint32_t i = 0; i < stored; ++i) {
        if (i < numLayers) {
            ReadSet(stream, sets[i], nf, mismatch);
        } else {
            // Sets beyond the layers are dropped.
            stream.SetPos(static_cast<int32_t>(StoredBitsBytes(Le32(stream.MapCursor()))), FStream::kSeekCur);
        }
    }
    if (stored != numLayers) mismatch = true;
    for (uint32_t i = stored; i < numLayers; ++i) SetAllFaces(sets[i], nf);

    mesh.faceHidden = std::move(hidden);
    mesh.faceSel &= ~mesh.faceHidden;
    return mismatch;
}

}  // namespace

void ResetModelFaceSets(GeomObject& model, uint32_t numLayers) {
    TriObject* tri = OwnMeshObject(model);
    if (tri == nullptr) {
        model.ResetAffectedFaces(numLayers);
        return;
    }
    try {
        BitArray* sets = SizeSetTable(*tri, numLayers);
        for (uint32_t i = 0; i < numLayers; ++i) SetAllFaces(sets[i], tri->mesh->numFaces);
    } catch (const std::bad_alloc&) {
        throw FException(FException::kOutOfMemory);
    }
}

bool RestoreModelState(GeomObject& model, FStream& stream, uint32_t numLayers) {
    TriObject* tri = OwnMeshObject(model);
    if (tri == nullptr || !stream.IsMapped()) {
        ResetModelFaceSets(model, numLayers);
        return model.RestoreFrom(stream);
    }
    if (!StateFits(stream)) {
        ResetModelFaceSets(model, numLayers);
        throw FException(FException::kUnexpectedEOF);
    }
    try {
        return RestoreInPlace(*tri, stream, numLayers);
    } catch (const std::bad_alloc&) {
        ResetModelFaceSets(model, numLayers);
        throw FException(FException::kOutOfMemory);
    } catch (...) {
        ResetModelFaceSets(model, numLayers);
        throw;
    }
}
