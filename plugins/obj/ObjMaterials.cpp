#include "plugins/obj/ObjMaterials.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/FStream.h"
#include "plugin/PluginInterface.h"
#include "plugins/obj/ObjScan.h"

namespace quillo {

namespace {

// Texture options of a map statement and the number of values each takes;
// -1 for the options with one to three numbers (-o, -s, -t).
struct MapOption {
    const char* name;
    int values;
};
constexpr MapOption kMapOptions[] = {{"-blendu", 1}, {"-blendv", 1},  {"-bm", 1},  {"-boost", 1}, {"-cc", 1},
                                     {"-clamp", 1},  {"-imfchan", 1}, {"-mm", 2},  {"-o", -1},    {"-s", -1},
                                     {"-t", -1},     {"-texres", 1},  {"-type", 1}};

bool IsNumber(std::string_view token) {
    const char* p = token.data();
    double value;
    return ParseDouble(p, token.data() + token.size(), value) && p == token.data() + token.size();
}

std::string CutAtNul(const std::string& s) {
    const size_t nul = s.find('\0');
    return nul == std::string::npos ? s : s.substr(0, nul);
}

// Applies the map statement's tokens to the layer.
void ApplyMapKd(const std::vector<ObjScanner::Token>& tokens, LayerImportInfo& layer) {
    size_t i = 0;
    int tile = -1;
    while (i < tokens.size()) {
        const std::string_view t = tokens[i].text;
        const MapOption* option = nullptr;
        for (const MapOption& o : kMapOptions) {
            if (t == o.name) option = &o;
        }
        if (option == nullptr) break;
        size_t values = static_cast<size_t>(option->values);
        if (option->values < 0) {
            values = 0;
            while (values < 3 && i + 2 + values < tokens.size() && IsNumber(tokens[i + 1 + values].text))
                ++values;
        }
        // The file name comes last; an option never takes it as its value.
        // An option short of its values is passed over on its own.
        if (i + 1 + values >= tokens.size()) {
            if (i + 1 < tokens.size()) ++i;
            break;
        }
        if (t == "-clamp") tile = tokens[i + 1].text == "on" ? 0 : 1;
        i += 1 + values;
    }
    layer.texFile = CutAtNul(ObjScanner::JoinTokens(tokens, i)).c_str();
    if (tile >= 0) layer.tileU = layer.tileV = static_cast<uint8_t>(tile);
}

}  // namespace

void ReadMaterialLibrary(const char* begin, const char* end, LayerImportInfo* layers, uint32_t count) {
    std::unordered_map<std::string, uint32_t> byName;
    for (uint32_t i = count; i-- > 0;) byName[layers[i].name.CStr()] = i;

    ObjScanner scan(begin, end);
    std::vector<ObjScanner::Token> tokens;
    std::string_view kw;
    LayerImportInfo* current = nullptr;
    while (scan.NextKeyword(kw)) {
        if (kw == "newmtl") {
            const std::string name = CutAtNul(scan.RestOfStatement());
            if (name.empty()) throw FException(FException::kBadFileFormat);
            auto it = byName.find(name);
            current = it != byName.end() ? &layers[it->second] : nullptr;
        } else if (kw == "map_Kd" && current != nullptr) {
            scan.CollectTokens(tokens);
            if (tokens.empty()) throw FException(FException::kBadFileFormat);
            ApplyMapKd(tokens, *current);
        }
    }
}

}  // namespace quillo
