/*
 * Reduces a big mesh to a small one on a worker thread and draws the small one through buffers
 * that are refilled on demand. Request copies the arrays and starts a job, BuildStandIn simplifies
 * the copy, and Ready takes the result into the cache, where Take makes a mesh of it. The drawing
 * methods then compare generation numbers to decide whether a buffer must be refilled. They look
 * up face states and texture coordinates through refFace and refCorner, so the model must still
 * exist when they run. The worker touches only its own job, and atomic flags tell the caller's
 * thread when a result may be read.
 */
#include "render/StandIn.h"

#include <meshoptimizer.h>

// Must come before the GL header, which declares the prototypes of extension functions only when
// this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <thread>

#include "kernel/BitArray.h"
#include "kernel/UVMesh.h"
#include "mapping/Mapper.h"
#include "render/ModelViewport.h"

namespace {

// Marks the end of a vertex chain, a missing texture vertex and a vertex not yet renumbered.
constexpr uint32_t kNone = ~0u;

}  // namespace

// The division rounds down before the clamp: 5 faces give 0 and then 1, 300000 give 30000, and
// 500000 give 50000, which is cut to 40000.
uint32_t StandInTarget(uint32_t numFaces) {
    return std::clamp<uint32_t>(numFaces / 10, 1, kStandInMaxFaces);
}

// A mesh without vertices or faces leaves the input empty, and BuildStandIn answers that with
// false.
void CopyStandInInput(const TriMesh& mesh, const std::vector<const UVMesh*>& layerUVs, StandInInput& input) {
    input = StandInInput();
    if (mesh.verts == nullptr || mesh.faces == nullptr) return;
    input.verts.assign(mesh.verts, mesh.verts + mesh.numVerts);
    input.faces.assign(mesh.faces, mesh.faces + mesh.numFaces);
    // Normals and normal faces are copied together or not at all, because BuildStandIn decides by
    // normalFaces alone whether there are normals.
    if (mesh.normals != nullptr && mesh.normalFaces != nullptr) {
        input.normals.assign(mesh.normals, mesh.normals + mesh.numNormals);
        input.normalFaces.assign(mesh.normalFaces, mesh.normalFaces + mesh.numFaces);
    }
    // Layers without texture faces are skipped, so a position in layerFaces is not a layer number.
    // The lists serve only to compare corners.
    for (const UVMesh* uvs : layerUVs) {
        if (uvs == nullptr || uvs->tFaces == nullptr) continue;
        std::vector<TriFace>& tf =
            input.layerFaces.emplace_back(mesh.numFaces, TriFace{{kNone, kNone, kNone}});
        // The list has one entry per model face whatever the layer holds, so it can be indexed
        // with any model face. Faces left at kNone match one another and make no seam among
        // themselves.
        std::copy(uvs->tFaces, uvs->tFaces + std::min(uvs->numTFaces, mesh.numFaces), tf.begin());
    }
}

// Works on its arguments alone, which lets it run beside changes to the model. The result is
// written only in the last step, so an earlier exit leaves geometry empty. The rough callback may
// have been called even when the return value is false.
bool BuildStandIn(const StandInInput& input, uint32_t targetFaces, StandInGeometry& geometry,
                  const std::function<void(StandInGeometry&&)>& rough) {
    geometry = StandInGeometry();
    const size_t numFaces = input.faces.size();
    const size_t numVerts = input.verts.size();
    if (numFaces == 0 || numVerts == 0) return false;
    try {
        // Unified vertices: the corners of each position are chained; a
        // corner joins the first vertex of its position whose corner has
        // the same normal and the same texture vertex in every layer.
        const bool normals = !input.normalFaces.empty();
        if (normals) {
            if (input.normalFaces.size() != numFaces) return false;
            for (const TriFace& nf : input.normalFaces)
                for (uint32_t n : nf.v)
                    if (n >= input.normals.size()) return false;
        }
        // Compares indices, not values: two equal normals stored under different indices still
        // split the vertex. Each list in layerFaces must cover all faces, since no bound is
        // checked here.
        auto sameKey = [&](uint32_t f0, int c0, uint32_t f1, int c1) {
            if (normals && input.normalFaces[f0].v[c0] != input.normalFaces[f1].v[c1]) return false;
            for (const std::vector<TriFace>& tf : input.layerFaces)
                if (tf[f0].v[c0] != tf[f1].v[c1]) return false;
            return true;
        };
        // first gives the first unified vertex of a position and next the following one at the
        // same position. refFace, refCorner and position run parallel to next, with one entry per
        // unified vertex.
        std::vector<uint32_t> first(numVerts, kNone), next, refFace, position;
        std::vector<uint8_t> refCorner;
        std::vector<uint32_t> indices;
        indices.reserve(numFaces * 3);
        for (uint32_t f = 0; f < numFaces; ++f) {
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = input.faces[f].v[c];
                if (v >= numVerts) return false;
                // Say three corners share a position and have normal indices 4, 4 and 7. The first
                // creates vertex 0, the second joins it, and the third walks past it with last = 0
                // and becomes vertex 1, linked by next[0] = 1.
                uint32_t u = first[v], last = kNone;
                while (u != kNone && !sameKey(refFace[u], refCorner[u], f, c)) {
                    last = u;
                    u = next[u];
                }
                if (u == kNone) {
                    u = static_cast<uint32_t>(next.size());
                    next.push_back(kNone);
                    refFace.push_back(f);
                    refCorner.push_back(static_cast<uint8_t>(c));
                    position.push_back(v);
                    (last == kNone ? first[v] : next[last]) = u;
                }
                indices.push_back(u);
            }
        }
        // Assigning empty vectors gives the memory back, which clear would not do, before the
        // simplifier needs its own.
        first = std::vector<uint32_t>();
        next = std::vector<uint32_t>();
        std::vector<float> xyz(position.size() * 3);
        for (size_t u = 0; u < position.size(); ++u) {
            const Point3f& p = input.verts[position[u]];
            // Only positions used by a face get here, so a stray vertex that is not finite does
            // not stop the build.
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
            xyz[3 * u] = p.x;
            xyz[3 * u + 1] = p.y;
            xyz[3 * u + 2] = p.z;
        }

        // The first count indices of kept as the stand-in in out: folded
        // triangles turned round, only the vertices used, in first-use
        // order. kept is left as it was.
        auto finish = [&](const std::vector<uint32_t>& kept, size_t count, bool sloppy,
                          StandInGeometry& out) {
            out = StandInGeometry();
            out.sloppy = sloppy;
            out.triangles.assign(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count));
            std::vector<uint32_t>& tris = out.triangles;
            // A collapse may fold a thin triangle over, most often beside a
            // seam or a border that holds its vertices: facing away from its
            // corners' normals, it would be lit as a back face (a dark speck
            // on the surface). Such a triangle is turned round.
            auto cornerNormal = [&](uint32_t u) {
                const uint32_t f = refFace[u];
                if (normals) return input.normals[input.normalFaces[f].v[refCorner[u]]];
                const TriFace& face = input.faces[f];
                const Point3f& a = input.verts[face.v[0]];
                // The cross product is not normalised, so without stored normals a larger model
                // face has more weight in the sum below.
                return (input.verts[face.v[1]] - a).Cross(input.verts[face.v[2]] - a);
            };
            for (size_t t = 0; t + 2 < count; t += 3) {
                const Point3f& a = input.verts[position[tris[t]]];
                const Point3f n =
                    (input.verts[position[tris[t + 1]]] - a).Cross(input.verts[position[tris[t + 2]]] - a);
                const Point3f model =
                    cornerNormal(tris[t]) + cornerNormal(tris[t + 1]) + cornerNormal(tris[t + 2]);
                // Exchanging the last two corners reverses the winding but keeps the first, from
                // which Source later reads the model face. A triangle without area gives a dot
                // product of 0 and stays as it is.
                if (n.Dot(model) < 0.0f) std::swap(tris[t + 1], tris[t + 2]);
            }
            // Runs after the turning, which still needs the unified numbers. Indices 7, 2, 9, 9,
            // 2, 4 become 0, 1, 2, 2, 1, 3, and the three output arrays get four entries each.
            std::vector<uint32_t> remap(position.size(), kNone);
            for (uint32_t& index : tris) {
                if (remap[index] == kNone) {
                    remap[index] = static_cast<uint32_t>(out.positions.size());
                    out.positions.push_back(input.verts[position[index]]);
                    out.refFace.push_back(refFace[index]);
                    out.refCorner.push_back(refCorner[index]);
                }
                index = remap[index];
            }
        };

        // Counts indices, not triangles: 40000 triangles are 120000 indices. The lower bound of 1
        // keeps a request for 0 triangles from asking for an empty mesh.
        const size_t target = size_t{std::max<uint32_t>(targetFaces, 1)} * 3;
        // Sized for the full input, because the simplifier may write up to that many indices
        // however low the target is.
        std::vector<uint32_t> kept(indices.size());
        float error = 0.0f;
        if (rough) {
            // The sloppy simplification alone takes a small part of the
            // time: its stand-in serves until the proper one is done.
            const size_t count =
                meshopt_simplifySloppy(kept.data(), indices.data(), indices.size(), xyz.data(),
                                       position.size(), sizeof(float) * 3, target, 0.05f, &error);
            // An empty result or one that is no smaller is not handed over. finish copies from
            // kept, so the buffer is free again for the proper simplification.
            if (count != 0 && count < indices.size()) {
                StandInGeometry quick;
                finish(kept, count, true, quick);
                rough(std::move(quick));
            }
        }
        // Open borders stay where they are; seams (split vertices at one
        // position) collapse only along themselves, on both sides at once.
        // An error bound of 1 % of the model's size keeps the surface close
        // (5 % left visibly folded slivers on a torus).
        size_t count =
            meshopt_simplify(kept.data(), indices.data(), indices.size(), xyz.data(), position.size(),
                             sizeof(float) * 3, target, 0.01f, meshopt_SimplifyLockBorder, &error);
        bool sloppy = false;
        // Up to twice the target is accepted to keep the seams intact. With a target of 40000
        // triangles, 70000 are kept as they are, while 90000 lead to the sloppy pass, which
        // overwrites kept.
        if (count > target * 2) {
            // The seams held it far above the target.
            count = meshopt_simplifySloppy(kept.data(), indices.data(), indices.size(), xyz.data(),
                                           position.size(), sizeof(float) * 3, target, 0.05f, &error);
            sloppy = true;
        }
        if (count == 0 || count >= indices.size()) {
            geometry = StandInGeometry();
            return false;
        }
        finish(kept, count, sloppy, geometry);
    } catch (const std::bad_alloc&) {
        geometry = StandInGeometry();
        return false;
    }
    return true;
}

// --- The cache ---------------------------------------------------------------

struct StandInCache::Job {
    // These three fields say what the build is for. The pointer is only compared, never followed,
    // by the job's users.
    const TriMesh* model = nullptr;
    uint32_t modelFaces = 0;
    uint32_t epoch = 0;
    StandInInput input;
    StandInGeometry result;
    bool ok = false;
    // Set last by the worker. Until it reads true, no other thread may touch result or ok.
    std::atomic<bool> done{false};
    // The rough stand-in, handed over before the proper one.
    StandInGeometry roughResult;
    std::atomic<bool> roughDone{false};
    bool roughTaken = false;  // read and written by the UI thread only
    std::thread worker;
};

StandInCache& StandInCache::Get() {
    static StandInCache cache;
    return cache;
}

StandInCache::~StandInCache() {
    // Destroying a thread that is still joinable ends the program, so shutdown waits here for a
    // running build.
    if (job && job->worker.joinable()) job->worker.join();
}

bool StandInCache::Building() const {
    return job && !job->done;
}

void StandInCache::DropBuffers() {
    base.Delete();
    baseBuilt = ~0u;
    layers.clear();
    for (TriangleBuffer& w : wires) w.Delete();
    wireGenerations[0] = wireGenerations[1] = ~0u;
    wireLists[0] = wireLists[1] = nullptr;
}

// Leaves job and epoch alone, so Request still sees the mesh as dealt with and starts no second
// build.
void StandInCache::Drop() {
    DropBuffers();
    standIn.reset();
    geometry = StandInGeometry();
    model = nullptr;
    rough = false;
}

void StandInCache::Forget() {
    Drop();
    // A running build is not stopped. Its epoch no longer matches, so Ready never takes its
    // result, and a later Request replaces the job.
    ++epoch;
}

void StandInCache::Request(const TriMesh& mesh, const std::vector<const UVMesh*>& layerUVs) {
    // A failed job matches as well, so a mesh that cannot be reduced is not tried again at every
    // frame.
    if (job && job->model == &mesh && job->modelFaces == mesh.numFaces && job->epoch == epoch)
        return;                     // built or being built
    if (job && !job->done) return;  // one build at a time; the next frame asks again
    // A finished worker must still be joined before its job is replaced below. As done is its last
    // step, the wait is short.
    if (job && job->worker.joinable()) job->worker.join();
    auto next = std::make_shared<Job>();
    next->model = &mesh;
    next->modelFaces = mesh.numFaces;
    next->epoch = epoch;
    try {
        CopyStandInInput(mesh, layerUVs, next->input);
        // The worker can use a plain pointer because the job is joined before it is replaced or
        // destroyed and so outlives the thread.
        Job* raw = next.get();
        next->worker = std::thread([raw] {
            raw->ok = BuildStandIn(raw->input, StandInTarget(raw->modelFaces), raw->result,
                                   [raw](StandInGeometry&& quick) {
                                       // The geometry is moved in before the flag is set; in the
                                       // other order Ready could read it half written.
                                       raw->roughResult = std::move(quick);
                                       raw->roughDone = true;
                                   });
            raw->input = StandInInput();
            raw->done = true;
        });
    } catch (...) {
        // No memory or no thread: the model is drawn in full.
        next->done = true;
    }
    // A job that failed to start is stored too. With done true and ok false it makes Ready return
    // false and keeps Request from trying again until the mesh or epoch changes.
    job = std::move(next);
}

bool StandInCache::Ready(const TriMesh& mesh) {
    const bool ours = job && job->model == &mesh && job->modelFaces == mesh.numFaces && job->epoch == epoch;
    if (standIn && model == &mesh && modelFaces == mesh.numFaces) {
        // The rough stand-in serves until the proper one is done.
        if (!rough || !ours || !job->done) return true;
        if (job->worker.joinable()) job->worker.join();
        if (!job->ok) return true;
        Drop();
    } else if (standIn) {
        Drop();
    }
    if (!ours) return false;
    // The finished build is tested first, so a rough result that was never taken is passed over
    // once the proper one exists.
    if (job->done) {
        if (job->worker.joinable()) job->worker.join();
        if (!job->ok) return false;
        geometry = std::move(job->result);
        job->ok = false;  // taken; the job stays as the record of what was built
        rough = false;
    } else if (job->roughDone && !job->roughTaken) {
        geometry = std::move(job->roughResult);
        // The move has emptied roughResult while roughDone stays true, so this flag prevents a
        // second take.
        job->roughTaken = true;
        rough = true;
    } else {
        return false;
    }
    // Both must be set before Take, which follows the model pointer.
    model = &mesh;
    modelFaces = mesh.numFaces;
    Take();
    return standIn != nullptr;
}

void StandInCache::Take() {
    const TriMesh& m = *model;
    const uint32_t numVerts = static_cast<uint32_t>(geometry.positions.size());
    const uint32_t numFaces = static_cast<uint32_t>(geometry.triangles.size() / 3);
    try {
        Point3f* verts = MeshAlloc<Point3f>(numVerts);
        std::copy(geometry.positions.begin(), geometry.positions.end(), verts);
        TriFace* faces = MeshAlloc<TriFace>(numFaces);
        for (uint32_t t = 0; t < numFaces; ++t)
            faces[t] = TriFace{
                {geometry.triangles[3 * t], geometry.triangles[3 * t + 1], geometry.triangles[3 * t + 2]}};
        Point3f* normals = nullptr;
        if (m.normals != nullptr && m.normalFaces != nullptr) {
            normals = MeshAlloc<Point3f>(numVerts);
            // Unified vertices never mix different normals, so one normal per vertex is enough and
            // the triangles need no normal indices of their own. The values come from the model as
            // it is now, not from the copy.
            for (uint32_t u = 0; u < numVerts; ++u)
                normals[u] = m.normals[m.normalFaces[geometry.refFace[u]].v[geometry.refCorner[u]]];
        }
        standIn = std::make_unique<TriMesh>(numVerts, verts, numFaces, faces, normals);
        // The drawing methods set these bits per triangle, so both sets need an entry for each.
        standIn->faceSel.SetSize(numFaces);
        standIn->faceHidden.SetSize(numFaces);
    } catch (const std::bad_alloc&) {
        Drop();
    }
}

// Triangle 2 looks at triangles[6], its first corner, and returns the model face stored for that
// vertex. The other two corners may stand for faces with another state.
uint32_t StandInCache::Source(uint32_t t) const {
    return geometry.refFace[geometry.triangles[3 * t]];
}

void StandInCache::DrawBase(uint32_t baseGeneration) {
    if (!standIn) return;
    if (!base.IsBuilt() || baseBuilt != baseGeneration) {
        // Hidden faces of the model hide the triangles standing for them.
        for (uint32_t t = 0; t < standIn->numFaces; ++t) {
            const uint32_t f = Source(t);
            // A face beyond the end of the model's hidden set counts as visible.
            standIn->faceHidden.Set(t, f < model->faceHidden.GetSize() && model->faceHidden[f] ? 1 : 0);
        }
        std::vector<uint32_t> faces;
        PassingFaces(*standIn, nullptr, TriangleFilter(), faces);
        // The generation is recorded only after a successful build, so a failure is not taken for
        // an up-to-date buffer.
        if (!base.Build(*standIn, nullptr, faces, {}, true, 0.0f)) return;
        baseBuilt = baseGeneration;
    }
    base.Draw();
}

void StandInCache::DrawLayer(uint32_t layer, uint32_t passGeneration, const UVMesh& uvs,
                             const std::function<void(BitArray&)>& modelFaces) {
    DrawLayerFrom(
        layer, passGeneration, &uvs, uvs.numTFaces,
        [&](uint32_t f, uint32_t c) { return uvs.tVerts[uvs.tFaces[f].v[c]]; }, modelFaces);
}

void StandInCache::DrawMappedLayer(uint32_t layer, uint32_t passGeneration, const Mapper& mapper,
                                   const std::function<void(BitArray&)>& modelFaces) {
    if (!standIn) return;
    DrawLayerFrom(
        layer, passGeneration, &mapper, model->numFaces,
        [&](uint32_t f, uint32_t c) {
            Point2f uv[3];
            // Maps all three corners of the face though one is used, so the cost is one call per
            // kept vertex, not per model face.
            mapper.MapFace(f, model->faces[f], model->verts, uv);
            // A point the projection cannot map is drawn at the corner of
            // the image rather than handed to the driver as not a number.
            return std::isfinite(uv[c].x) && std::isfinite(uv[c].y) ? uv[c] : Point2f(0.0f, 0.0f);
        },
        modelFaces);
}

void StandInCache::DrawLayerFrom(uint32_t layer, uint32_t passGeneration, const void* source,
                                 uint32_t numMapped,
                                 const std::function<Point2f(uint32_t, uint32_t)>& coordinate,
                                 const std::function<void(BitArray&)>& modelFaces) {
    if (!standIn) return;
    try {
        if (layers.size() <= layer) layers.resize(layer + 1);
        Layer& l = layers[layer];
        // The source address is compared as well, so a layer that changes between its UV mesh and
        // its mapper is refilled even at the same generation.
        if (!l.buffer.IsBuilt() || l.generation != passGeneration || l.source != source) {
            l.buffer.Invalidate();
            // The kept vertices take the layer's current coordinates of the
            // corners they stand for.
            const uint32_t numVerts = standIn->numVerts;
            UVMesh coords(numVerts, MeshAlloc<Point2f>(numVerts), standIn->numFaces,
                          MeshAlloc<TriFace>(standIn->numFaces));
            for (uint32_t u = 0; u < numVerts; ++u) {
                const uint32_t f = geometry.refFace[u];
                // A drawn triangle can have a corner that stands for a face without coordinates,
                // so every vertex needs a value.
                coords.tVerts[u] = f < numMapped ? coordinate(f, geometry.refCorner[u]) : Point2f(0.0f, 0.0f);
            }
            // Each kept vertex has exactly one texture vertex with the same number, so the
            // triangles serve unchanged as texture faces.
            std::copy(standIn->faces, standIn->faces + standIn->numFaces, coords.tFaces);
            BitArray drawn;
            modelFaces(drawn);
            std::vector<uint32_t> faces;
            // Hidden faces of the model hide the triangles standing for them.
            const BitArray& hidden = model->faceHidden;
            for (uint32_t t = 0; t < standIn->numFaces; ++t) {
                const uint32_t f = Source(t);
                // Missing entries count against drawing in the pass's set but for it in the hidden
                // set: with 10 entries in both, face 12 is not drawn, while face 5 is drawn if its
                // pass bit is set, its hidden bit is clear and it is below numMapped.
                if (f < drawn.GetSize() && drawn[f] && f < numMapped && !(f < hidden.GetSize() && hidden[f]))
                    faces.push_back(t);
            }
            if (!l.buffer.Build(*standIn, &coords, faces, {}, true, 0.0f)) return;
            l.generation = passGeneration;
            l.source = source;
        }
        l.buffer.Draw();
    } catch (const std::bad_alloc&) {
        // Skipped for this frame.
    }
}

void StandInCache::DrawWire(const DisplayListCache& list, bool affectedList, const TriMesh& m,
                            const std::function<const BitArray*()>& affectedSet, uint32_t numParts,
                            const Point3f colors[2], const std::function<float()>& pushOut) {
    if (!standIn) return;
    // The affected and unaffected lists have a buffer each, so drawing them in turn does not force
    // a refill every time.
    TriangleBuffer& buffer = wires[affectedList ? 1 : 0];
    uint32_t& built = wireGenerations[affectedList ? 1 : 0];
    const DisplayListCache*& builtFrom = wireLists[affectedList ? 1 : 0];
    const uint32_t listGeneration = list.Generation();
    const uint32_t affectedBit = affectedList ? kWireAffected : kWireUnaffected;
    try {
        // Generation numbers of two lists may be equal, so the list's address must match too.
        if (!buffer.IsBuilt() || built != listGeneration || builtFrom != &list) {
            const BitArray* affected = affectedSet();
            BitArray standInAffected(standIn->numFaces);
            for (uint32_t t = 0; t < standIn->numFaces; ++t) {
                const uint32_t f = Source(t);
                standIn->faceSel.Set(t, f < m.faceSel.GetSize() && m.faceSel[f] ? 1 : 0);
                standIn->faceHidden.Set(t, f < m.faceHidden.GetSize() && m.faceHidden[f] ? 1 : 0);
                if (affected != nullptr && f < affected->GetSize() && (*affected)[f]) standInAffected.Set(t);
            }
            std::vector<uint32_t> faces, ends;
            // There are two filters, so numParts must not exceed 2. ends holds the length of faces
            // after each part: 300 and then 350 give the second part the entries 300 to 349.
            const uint32_t filters[2] = {kWireUnselected | affectedBit, kWireSelected | affectedBit};
            for (uint32_t k = 0; k < numParts; ++k) {
                WireframeFaces(*standIn, affected != nullptr ? &standInAffected : nullptr, filters[k], faces);
                ends.push_back(static_cast<uint32_t>(faces.size()));
            }
            if (!buffer.BuildEdges(*standIn, faces, ends, true, pushOut())) return;
            built = listGeneration;
            builtFrom = &list;
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    // Colours are set at each call and are not part of the buffer, so changing them needs no
    // refill. Back faces get 40 % of the colour: 1.0, 0.5, 0 becomes 0.4, 0.2, 0. The last
    // material stays set on return.
    for (uint32_t k = 0; k < numParts; ++k) {
        const GLfloat front[4] = {colors[k].x, colors[k].y, colors[k].z, 1.0f};
        const GLfloat back[4] = {colors[k].x * 0.4f, colors[k].y * 0.4f, colors[k].z * 0.4f, 1.0f};
        glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, front);
        glMaterialfv(GL_BACK, GL_AMBIENT_AND_DIFFUSE, back);
        buffer.Draw(k);
    }
}
