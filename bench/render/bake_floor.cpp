// The floor of a whole ovbake run, for the bake benchmark: the same process
// start, plug-ins and project load (model and layer images), one frame of
// the output's size drawn (cleared) and read back on the offscreen context,
// and the raw pixels written to the output with one write. What ovbake
// does beyond this is the bake render, the padding and the image encoding.
//
//   bake_floor PROJECT.ovp OUT.raw SIZE

#include <fcntl.h>
#include <unistd.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ProgramStrings.h"
#include "mapping/LayerMapping.h"
#include "platform/HeadlessUIServices.h"
#include "plugin/host/PluginHost.h"
#include "project/Project.h"
#include "project/ProjectViews.h"
#include "project/UndoManager.h"
#include "render/OffscreenGL.h"
#include "render/RenderViews.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bake_floor PROJECT.ovp OUT.raw SIZE\n");
        return 2;
    }
    const uint32_t size = static_cast<uint32_t>(std::atoi(argv[3]));
    HeadlessUIServices ui;
    SetUIServices(&ui);
    RegisterProgramStrings();
    InstallMappingEngine();
    RenderViews views;
    SetProjectViews(&views);
    TheUndoManager().Install();
    const std::string folder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    PluginHost::Get().LoadPlugins(String(folder.c_str()));
    PluginHost::Get().LoadPlugins(String((folder + "/Plugins").c_str()));
    if (!TheProject().OpenDocument(String(argv[1]))) return 1;

    std::vector<uint8_t> pixels(static_cast<size_t>(OffscreenGL::RowBytes(size)) * size);
    try {
        OffscreenGL surface;
        surface.Create(size, size);
        glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        surface.ReadPixels(pixels.data());
        surface.Release();
    } catch (const OffscreenGL::Failure& failure) {
        std::fprintf(stderr, "bake_floor: %s\n", failure.detail.c_str());
        return 1;
    }
    const int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, pixels.data(), pixels.size()) != static_cast<ssize_t>(pixels.size())) return 1;
    close(fd);
    TheProject().Clear();
    SetProjectViews(nullptr);
    PluginHost::Get().UnloadPlugins();
    SetUIServices(nullptr);
    return 0;
}
