#pragma once

// The test link's answers and what it saw, shared between the test link
// library (tests/livelink/TestLink.cpp) and the tests that load it. A test
// finds the library's one instance through the exported hook
// OVTestLinkControl (dlopen the library file the host loaded, dlsym the
// hook), sets the answers, runs the host, and reads back what happened.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TestLinkControl {
    // Answers.
    bool connect = true;
    bool texturize = true;
    bool zap = true;
    bool supportLayers = true;
    bool supportGMG = true;
    bool allowMultiGMG = false;
    bool allowAnyUV = false;
    uint32_t defImageType = 0;
    // Copy every record's fields and faces (the benchmarks turn it off to
    // time the program's side alone).
    bool keepDetails = true;
    // Called by Texturize with its argument, before it answers. The default
    // (when empty) hands over the model the argument names: "cube", or
    // "grid:N" (N x N quads, two triangles each, with texture coordinates).
    std::function<void(const std::string& argument)> onTexturize;

    // What happened.
    int connects = 0;
    int disconnects = 0;
    std::vector<std::string> requests;
    struct Layer {
        std::string name;
        std::string texFile;
        uint8_t alphaInTexture = 0;
        std::string alphaFile;
        uint32_t uvFaces = 0;  // faces of the layer's coordinates (0: none)
        std::vector<bool> faces;
        float opacity = 0;
        uint8_t tileU = 0;
        uint8_t tileV = 0;
    };
    std::vector<Layer> layers;      // the last layer transfer
    std::vector<std::string> maps;  // the last map transfer's files
    bool mapWithLayerUVs = false;   // that transfer came with a layer's coordinates
    int zaps = 0;

    void Reset() { *this = TestLinkControl{}; }
};

// extern "C" TestLinkControl* OVTestLinkControl();
using TestLinkControlFn = TestLinkControl* (*)();
inline constexpr char kTestLinkControlEntry[] = "OVTestLinkControl";
