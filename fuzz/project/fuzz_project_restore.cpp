// libFuzzer target: Project::RestoreFrom over arbitrary bytes. The bytes are
// put in a memory file so that the stream maps them as it maps any project
// file. Messages (missing textures, models) are answered silently.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/ProgramStrings.h"
#include "kernel/FStream.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (setup.fd < 0) return 0;
    if (ftruncate(setup.fd, 0) != 0) return 0;
    if (size > 0 && pwrite(setup.fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    Project& project = TheProject();
    project.Clear();
    project.projectPath = String("/nonexistent-folder/fuzz.ovp");
    try {
        FStream in(String(setup.path.c_str()), FStream::kRead);
        project.RestoreFrom(in);
    } catch (const FException&) {
        // A refused file is the expected outcome for most inputs.
    }
    project.Clear();
    return 0;
}
