#pragma once

// What a test plug-in saw of the host, read by the tests through the
// library's TestPluginGetProbe entry point.

#include <cstdint>
#include <string>

struct TestPluginProbe {
    int createImageCalls = 0;
    int openFileCalls = 0;
    int readObjectCalls = 0;
    bool layersWanted = false;  // ReadObject got both layer pointers
    int exportCalls = 0;
    std::string exportFile;
    uint32_t exportLayers = 0;
};

using TestPluginGetProbeFn = TestPluginProbe* (*)();
