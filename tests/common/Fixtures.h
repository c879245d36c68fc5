#pragma once

// Small shared fixtures of the kernel and model tests: meshes built from
// literal lists (a unit right triangle, two triangles forming a square, a
// cube), an undo sink that keeps what it is given, a layer-count hook, and
// round trips of persistent forms through a temporary file.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/FStream.h"
#include "kernel/KernelHooks.h"
#include "kernel/TriMesh.h"

namespace fixtures {

// A mesh owning copies of the given positions and faces, without normals.
inline TriMesh* MakeMesh(const std::vector<Point3f>& verts, const std::vector<TriFace>& faces) {
    Point3f* v = MeshAlloc<Point3f>(verts.size());
    for (size_t i = 0; i < verts.size(); ++i) v[i] = verts[i];
    TriFace* f = MeshAlloc<TriFace>(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) f[i] = faces[i];
    return new TriMesh(static_cast<uint32_t>(verts.size()), v, static_cast<uint32_t>(faces.size()), f);
}

// (0,0,0), (1,0,0), (0,1,0): face normal (0, 0, 1).
inline TriMesh* UnitTriangle() {
    return MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
}

// The unit square in z = 0 split along its diagonal (0,0)-(1,1): face 0 is
// the lower right triangle, face 1 the upper left; both face +z.
inline TriMesh* TwoTriangles() {
    return MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{{0, 1, 2}}, {{0, 2, 3}}});
}

// The cube [0, 1]^3, two outward-facing triangles per side: faces 0-1 at
// z = 0, 2-3 at z = 1, 4-5 at y = 0, 6-7 at y = 1, 8-9 at x = 0, 10-11 at x = 1.
inline TriMesh* Cube() {
    return MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
                    {{{0, 2, 1}},
                     {{0, 3, 2}},
                     {{4, 5, 6}},
                     {{4, 6, 7}},
                     {{0, 1, 5}},
                     {{0, 5, 4}},
                     {{3, 7, 6}},
                     {{3, 6, 2}},
                     {{0, 4, 7}},
                     {{0, 7, 3}},
                     {{1, 2, 6}},
                     {{1, 6, 5}}});
}

// Installs itself as the undo history for its lifetime; keeps every action
// it is given, in order.
class RecordingSink : public UndoSink {
  public:
    explicit RecordingSink(bool recordingOn = true) : recording(recordingOn) { SetUndoSink(this); }
    ~RecordingSink() override { SetUndoSink(nullptr); }
    bool IsRecording() const override { return recording; }
    void Add(UndoAction* action) override { actions.emplace_back(action); }

    // Closes the group as the history does: Finish in order.
    void FinishAll() {
        for (auto& a : actions) a->Finish();
    }
    void UndoAll() {
        for (auto it = actions.rbegin(); it != actions.rend(); ++it) (*it)->Undo(0);
    }
    void RedoAll() {
        for (auto& a : actions) a->Redo();
    }

    bool recording;
    std::vector<std::unique_ptr<UndoAction>> actions;
};

// The project's layer count as new model objects see it, for one scope.
class ScopedLayerCount {
  public:
    explicit ScopedLayerCount(uint32_t n) {
        count = n;
        SetLayerCountHook([] { return count; });
    }
    ~ScopedLayerCount() { SetLayerCountHook(nullptr); }

  private:
    static inline uint32_t count = 0;
};

// A temporary file removed with the object.
class TempFile {
  public:
    TempFile() {
        const char* base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ovmesh-XXXXXX";
        int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            close(fd);
            path = pattern;
        }
    }
    ~TempFile() {
        if (!path.empty()) unlink(path.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    std::string path;
};

// The bytes written by save onto a fresh write stream.
inline std::string SaveBytes(const std::function<void(FStream&)>& save) {
    TempFile file;
    {
        FStream out(String(file.path.c_str()), FStream::kWrite);
        save(out);
    }
    std::ifstream in(file.path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs restore on a read stream over the given bytes (by default mapped
// when not empty).
inline void RestoreBytes(const std::string& bytes, const std::function<void(FStream&)>& restore,
                         uint16_t mode = FStream::kRead) {
    TempFile file;
    {
        std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    FStream in(String(file.path.c_str()), mode);
    restore(in);
}

// Little-endian u32, for building byte fixtures.
inline std::string U32(uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

}  // namespace fixtures
