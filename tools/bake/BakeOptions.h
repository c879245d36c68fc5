#pragma once

// The command line of ovbake:
//
//   ovbake PROJECT.ovp -o OUT.png [--target model|LAYERNAME|INDEX]
//          [--size WxH] [--base-color R,G,B] [--background R,G,B]
//          [--multi] [--padding N] [--export-model MODEL.glb]
//   ovbake PROJECT.ovp --patchwork -o OUT.png [--size WxH] [--layer-name NAME]
//          [--base-color R,G,B] [--background R,G,B] [--collapse]
//          [--save-project OUT.ovp]
//
// Options take their value as the next argument or after "=". Sizes,
// colours and the target are checked against the project later; this file
// only reads the words.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct BakeOptions {
    std::string project;
    std::string output;
    std::optional<std::string> target;
    std::optional<std::string> widthText;  // as the dialog's edit fields hold them
    std::optional<std::string> heightText;
    std::optional<std::array<uint8_t, 3>> baseColor;
    std::optional<std::array<uint8_t, 3>> background;
    bool multi = false;
    std::optional<uint32_t> padding;
    // The model written with the baked map as its material (one map only).
    std::optional<std::string> exportModel;
    bool help = false;
    // The patchwork mode and its own options.
    bool patchwork = false;
    std::optional<std::string> layerName;
    bool collapse = false;
    std::optional<std::string> saveProject;
};

// The largest padding accepted, in pixels.
constexpr uint32_t kMaxPadding = 4096;

// Reads the arguments after the program name. On failure returns false with
// a one-line reason in error.
bool ParseBakeOptions(const std::vector<std::string>& args, BakeOptions& options, std::string& error);

// "WxH" or "N" (for N x N) into the two edit-field texts; false when the text
// has no such shape (the numbers themselves are checked as the dialog checks
// them).
bool SplitSize(const std::string& text, std::string& width, std::string& height);

// "R,G,B" with each component a whole number 0..255.
bool ParseColor(const std::string& text, std::array<uint8_t, 3>& color);

// The usage text.
const char* BakeUsage();
