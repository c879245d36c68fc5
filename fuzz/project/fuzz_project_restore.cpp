// libFuzzer target: Project::RestoreFrom over arbitrary bytes. The bytes are
// put in a memory file, read through a stream that reads the file as the
// document's open does and through one that maps it; both must end alike
// (loaded, or refused with the same error). Messages (missing textures,
// models) are answered silently. Every input is read into an empty project,
// and onto a kept model (as an open that preserves a live-link model does),
// after which the model must hold one face set of its face count per layer
// read.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/ProgramStrings.h"
#include "kernel/FStream.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "kernel/UIServices.h"
#include "project/Project.h"

namespace {

class SilentUI final : public UIServices {
  public:
    uint16_t MessageBox(const std::string&, const std::string&, uint16_t flags) override {
        return SafeDialogAnswer(flags);
    }
    bool FileDialog(FileDialogRequest&, std::string&) override { return false; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void* GetAppWindow() override { return nullptr; }
};

struct Setup {
    Setup() {
        RegisterProgramStrings();
        SetUIServices(&ui);
        fd = memfd_create("project", 0);
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    SilentUI ui;
    int fd = -1;
    std::string path;
};

// A strip of 40 triangles: its face sets take two words.
constexpr uint32_t kStripFaces = 40;

TriObject* Strip() {
    const uint32_t nv = kStripFaces + 2;
    Point3f* v = MeshAlloc<Point3f>(nv);
    for (uint32_t i = 0; i < nv; ++i) v[i] = Point3f(float(i / 2), float(i % 2), 0.0f);
    TriFace* f = MeshAlloc<TriFace>(kStripFaces);
    for (uint32_t i = 0; i < kStripFaces; ++i) f[i] = TriFace{{i, i + 1, i + 2}};
    return new TriObject(new TriMesh(nv, v, kStripFaces, f));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (setup.fd < 0) return 0;
    if (ftruncate(setup.fd, 0) != 0) return 0;
    if (size > 0 && pwrite(setup.fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    Project& project = TheProject();
    const uint16_t modes[] = {FStream::kRead | FStream::kSequential, FStream::kRead};
    for (int kept = 0; kept < 2; ++kept) {
        FException::ExCode outcome[2];
        for (int m = 0; m < 2; ++m) {
            project.keepModel = 0;
            project.Clear();
            if (kept != 0) {
                project.ReplaceModel(String(), 0, Strip(), nullptr);
                project.keepModel = 1;
                project.Clear();
            }
            project.projectPath = String("/nonexistent-folder/fuzz.ovp");
            bool read = false;
            outcome[m] = FException::kNoError;
            try {
                FStream in(String(setup.path.c_str()), modes[m]);
                project.RestoreFrom(in);
                read = true;
            } catch (const FException& e) {
                // A refused file is the expected outcome for most inputs.
                outcome[m] = e.code;
            }
            if (read && kept != 0) {
                const auto* model = dynamic_cast<const TriObject*>(project.model);
                if (model == nullptr || model->numTex != project.NumLayers()) abort();
                for (uint32_t i = 0; i < model->numTex; ++i) {
                    if (model->affected[i].GetSize() != kStripFaces) abort();
                }
            }
            project.keepModel = 0;
            project.Clear();
        }
        if (outcome[0] != outcome[1]) abort();
    }
    return 0;
}
