/*
 * Turns the argument words into a BakeOptions record or a reason for refusing them.
 * ParseBakeOptions walks the words once, storing each option as it is met and stopping at the
 * first bad one. What depends on the whole line is checked after the loop: one project, an output,
 * and no option of the other mode. SplitSize and ParseColor take a value apart, and ParseUnsigned
 * reads the numbers of colours and padding. Options not given stay empty, which lets the bake tell
 * them from given ones and use its defaults.
 */
#include "tools/bake/BakeOptions.h"

#include <charconv>

namespace {

// Accepts digits only, with no sign, space or other character before or after them. The value is
// written only on success, so a failed call leaves the caller's number as it was.
bool ParseUnsigned(const std::string& text, uint32_t max, uint32_t& value) {
    if (text.empty()) return false;
    uint32_t v = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, v);
    // Three refusals: no number or one too large for 32 bits sets ec, trailing text leaves ptr
    // short of end ("12a" stops at the a), and a number that was read may still exceed max.
    if (result.ec != std::errc() || result.ptr != end || v > max) return false;
    value = v;
    return true;
}

}  // namespace

const char* BakeUsage() {
    return "Usage: ovbake PROJECT.ovp -o OUT.png [options]\n"
           "Bakes every visible layer of an Orvana PRO project into one texture laid out\n"
           "in the model's own texture coordinates or in one layer's, and writes it\n"
           "through the image plug-ins (the format follows the output's extension).\n"
           "\n"
           "  -o, --output FILE         the image to write\n"
           "  --target model|NAME|N     the layout: the model's texture coordinates\n"
           "                            (default), the layer of that name, or the N-th\n"
           "                            layer of the layer list (from 1)\n"
           "  --size WxH | N            output size (default: the project's remembered size)\n"
           "  --base-color R,G,B        colour under the layers, 0..255 each\n"
           "  --background R,G,B        colour outside the model's faces\n"
           "  --multi                   one image per sub-object: OUT01.png, OUT02.png, ...\n"
           "  --padding N               grow every baked island N pixels into the background\n"
           "  --export-model FILE       also write the model (.glb, .gltf, ...) with the baked\n"
           "                            map as its material, on the target's coordinates\n"
           "  -h, --help                this text\n"
           "\n"
           "Usage: ovbake PROJECT.ovp --patchwork -o OUT.png [options]\n"
           "Packs the visible, untiled layers into cells of one patchwork image, as\n"
           "\"Create Patchwork\" does, and adds a layer showing it.\n"
           "\n"
           "  --size WxH | N            output size, at least 32 x 32 (default 1024 x 1024)\n"
           "  --layer-name NAME         the new layer's name (default \"Patchwork\")\n"
           "  --base-color R,G,B        colour under the layers, 0..255 each\n"
           "  --background R,G,B        colour outside the cells\n"
           "  --collapse                the new layer replaces every other layer\n"
           "  --save-project FILE       write the project with the new layer (may be\n"
           "                            PROJECT.ovp itself)\n";
}

bool SplitSize(const std::string& text, std::string& width, std::string& height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        // One number stands for both sides: "512" gives 512 and 512.
        width = height = text;
        return !text.empty();
    }
    // A second separator is refused, as in "1x2x3". An empty side passes: "x512" gives an empty
    // width and the height 512, to be judged by the later dimension check.
    if (text.find_first_of("xX", x + 1) != std::string::npos) return false;
    width = text.substr(0, x);
    height = text.substr(x + 1);
    return true;
}

bool ParseColor(const std::string& text, std::array<uint8_t, 3>& color) {
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = text.find(',', start);
        // The first two components must be followed by a comma and the third must not. "1,2" fails
        // at i = 1, where no comma is left, and "1,2,3,4" fails at i = 2, where one still follows.
        if ((i < 2) != (comma != std::string::npos)) return false;
        const std::string part = text.substr(start, i < 2 ? comma - start : std::string::npos);
        uint32_t v = 0;
        if (!ParseUnsigned(part, 255, v)) return false;
        // Components are stored as they are read, so "10,20,300" returns false with the first two
        // already changed.
        color[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
        // After the third component comma is npos and this wraps to 0, but the loop ends before
        // start is used again.
        start = comma + 1;
    }
    return true;
}

bool ParseBakeOptions(const std::vector<std::string>& args, BakeOptions& options, std::string& error) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // Help ends the parse at once, so a line without project or output is accepted. An error
        // in an earlier word is still reported first, and a -h that follows an option needing a
        // value is taken as that value.
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            return true;
        }
        // Only the bare words match. "--multi=1" passes on to the splitting below and is refused
        // there as the unknown option "--multi".
        if (arg == "--multi" || arg == "--patchwork" || arg == "--collapse") {
            (arg == "--multi"       ? options.multi
             : arg == "--patchwork" ? options.patchwork
                                    : options.collapse) = true;
            continue;
        }
        // An empty word and a lone "-" count as positional, like any word without a leading dash.
        if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
            if (arg == "--") {
                // Every word after "--" is positional, which allows a project file whose name
                // starts with a dash.
                positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
                break;
            }
            positional.push_back(arg);
            continue;
        }
        std::string value;
        bool hasValue = false;
        const size_t eq = arg.find('=');
        // Only long options are split, and at the first "=": "--layer-name=a=b" gives the value
        // "a=b". "-o=x.png" stays whole and is therefore unknown.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        const bool known = arg == "-o" || arg == "--output" || arg == "--target" || arg == "--size" ||
                           arg == "--base-color" || arg == "--background" || arg == "--padding" ||
                           arg == "--layer-name" || arg == "--save-project" || arg == "--export-model";
        if (!known) {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                error = "option \"" + arg + "\" needs a value";
                return false;
            }
            // The next word is taken whatever it looks like, even with a leading dash, and
            // advancing i keeps the loop from reading it again as an option. When an option is
            // repeated, the last value stands.
            value = args[++i];
        }
        if (arg == "-o" || arg == "--output") {
            if (value.empty()) {
                error = "the output file name is empty";
                return false;
            }
            options.output = value;
        } else if (arg == "--target") {
            options.target = value;
        } else if (arg == "--export-model") {
            if (value.empty()) {
                error = "the model file name to export is empty";
                return false;
            }
            options.exportModel = value;
        } else if (arg == "--layer-name") {
            options.layerName = value;
        } else if (arg == "--save-project") {
            if (value.empty()) {
                error = "the project file name to save is empty";
                return false;
            }
            options.saveProject = value;
        } else if (arg == "--size") {
            std::string w, h;
            if (!SplitSize(value, w, h)) {
                // Left to the dimension check, which names the problem.
                w = h = value;
            }
            options.widthText = w;
            options.heightText = h;
        } else if (arg == "--base-color" || arg == "--background") {
            std::array<uint8_t, 3> color{};
            // Read into a local first, so that a malformed colour never reaches options.
            if (!ParseColor(value, color)) {
                error = "invalid colour \"" + value + "\" for " + arg + " (expected R,G,B with each 0..255)";
                return false;
            }
            (arg == "--base-color" ? options.baseColor : options.background) = color;
        } else if (arg == "--padding") {
            uint32_t n = 0;
            if (!ParseUnsigned(value, kMaxPadding, n)) {
                error = "invalid padding \"" + value + "\" (expected a whole number of pixels, 0.." +
                        std::to_string(kMaxPadding) + ")";
                return false;
            }
            options.padding = n;
        }
    }
    if (positional.empty()) {
        error = "no project file given";
        return false;
    }
    if (positional.size() > 1) {
        error = "more than one project file given (\"" + positional[0] + "\", \"" + positional[1] + "\")";
        return false;
    }
    options.project = positional[0];
    if (options.output.empty()) {
        error = "no output file given (-o OUT.png)";
        return false;
    }
    // Each mode takes only its own options.
    const char* foreign = nullptr;
    // Picks the first option given that belongs to the other mode. The optionals are tested for
    // presence, not value, so "--padding 0" with --patchwork is refused too.
    if (options.patchwork)
        foreign = options.target        ? "--target"
                  : options.multi       ? "--multi"
                  : options.padding     ? "--padding"
                  : options.exportModel ? "--export-model"
                                        : nullptr;
    else
        foreign = options.layerName     ? "--layer-name"
                  : options.collapse    ? "--collapse"
                  : options.saveProject ? "--save-project"
                                        : nullptr;
    // Tested before foreign is reported, so with --patchwork, --multi and --export-model together
    // this message is the one shown.
    if (options.exportModel && options.multi) {
        error = "option \"--export-model\" takes one map and cannot be used with --multi";
        return false;
    }
    if (foreign != nullptr) {
        error = std::string("option \"") + foreign + "\" " +
                (options.patchwork ? "does not apply to --patchwork" : "needs --patchwork");
        return false;
    }
    return true;
}
