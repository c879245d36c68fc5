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

// The count of the stored set at the stream's position, which must lie
// whole inside the stream: kUnexpectedEOF otherwise.
uint32_t PeekStoredSet(FStream& stream) {
    uint8_t head[4];
    uint32_t got = 4;
    stream.Peek(head, got);
    if (got != 4) throw FException(FException::kUnexpectedEOF);
    const uint32_t count = Le32(head);
    const int64_t left = stream.GetLength64() - stream.GetPos64();
    if (StoredBitsBytes(count) > static_cast<uint64_t>(left)) throw FException(FException::kUnexpectedEOF);
    return count;
}

// Reads the stored set at the stream's position into set. A stored set of
// the face count goes straight into a set that already has that size;
// anything else is read as it is and then sized to the face count keeping
// its bits, which counts as a mismatch.
void ReadSet(FStream& stream, BitArray& set, uint32_t numFaces, bool& mismatch) {
    const uint32_t count = PeekStoredSet(stream);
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

// Reads the sets from first on that already hold numFaces bits, at most
// kRunSets of them, in one scattered read, on the guess that the file
// stores each with that count: the first one's count is known to be
// numFaces. Returns how many were stored so; the stream is then at the set
// after them. The sets after those got other bytes; the caller reads them
// again.
constexpr uint32_t kRunSets = 64;

uint32_t ReadRun(FStream& stream, BitArray* sets, uint32_t first, uint32_t end, uint32_t numFaces) {
    const uint64_t each = StoredBitsBytes(numFaces);
    const int64_t start = stream.GetPos64();
    const uint64_t left = static_cast<uint64_t>(stream.GetLength64() - start);
    uint32_t n = 0;
    while (first + n < end && n < kRunSets && sets[first + n].GetSize() == numFaces &&
           (n + 1) * each <= left) {
        ++n;
    }
    uint8_t heads[kRunSets][4];
    FStream::Piece pieces[2 * kRunSets];
    for (uint32_t k = 0; k < n; ++k) {
        BitArray& set = sets[first + k];
        pieces[2 * k] = {heads[k], 4};
        // The words are the set's own storage, allocated writable.
        pieces[2 * k + 1] = {const_cast<uint32_t*>(set.GetWords()), set.GetMemUsage()};
    }
    stream.ReadPieces(pieces, 2 * n);
    uint32_t good = 0;
    while (good < n && Le32(heads[good]) == numFaces) ++good;
    if (good < n) stream.SetPos64(start + static_cast<int64_t>(good * each), FStream::kSeekBeg);
    return good;
}

// selection &= ~hidden without a temporary array when the two have the
// same size.
void Unselect(BitArray& selection, const BitArray& hidden) {
    if (selection.GetSize() != hidden.GetSize()) {
        selection &= ~hidden;
        return;
    }
    auto* sel = const_cast<uint32_t*>(selection.GetWords());
    const uint32_t* off = hidden.GetWords();
    for (uint32_t w = 0, n = selection.NumWords(); w < n; ++w) sel[w] &= ~off[w];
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
    const uint32_t kept = stored < numLayers ? stored : numLayers;
    for (uint32_t i = 0; i < stored;) {
        if (i >= numLayers) {
            // Sets beyond the layers are dropped.
            stream.SetPos64(static_cast<int64_t>(StoredBitsBytes(PeekStoredSet(stream))), FStream::kSeekCur);
            ++i;
            continue;
        }
        const uint32_t count = PeekStoredSet(stream);
        const uint32_t read =
            count != 0 && count == nf && sets[i].GetSize() == nf ? ReadRun(stream, sets, i, kept, nf) : 0;
        if (read > 0) {
            i += read;
            continue;
        }
        ReadSet(stream, sets[i], nf, mismatch);
        ++i;
    }
    if (stored != numLayers) mismatch = true;
    for (uint32_t i = stored; i < numLayers; ++i) SetAllFaces(sets[i], nf);

    mesh.faceHidden = std::move(hidden);
    Unselect(mesh.faceSel, mesh.faceHidden);
    return mismatch;
}

}  // namespace

void SkipModelState(FStream& stream) {
    // The checks of a model's own reading, in its order, without keeping
    // what it would read.
    stream.SetPos64(static_cast<int64_t>(StoredBitsBytes(PeekStoredSet(stream))), FStream::kSeekCur);
    const uint32_t stored = streamio::ReadU32(stream);
    const int64_t left = stream.GetLength64() - stream.GetPos64();
    if (left < 0 || static_cast<uint64_t>(stored) * 4 > static_cast<uint64_t>(left))
        throw FException(FException::kUnexpectedEOF);
    for (uint32_t i = 0; i < stored; ++i) {
        stream.SetPos64(static_cast<int64_t>(StoredBitsBytes(PeekStoredSet(stream))), FStream::kSeekCur);
    }
}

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
    if (tri == nullptr) {
        ResetModelFaceSets(model, numLayers);
        return model.RestoreFrom(stream);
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
