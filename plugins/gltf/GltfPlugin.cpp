// Entry points of the glTF plug-in library.

#include "plugin/PluginInterface.h"
#include "plugins/gltf/GltfFormat.h"

OV_PLUGIN_ENTRY uint32_t GetLibVersion() {
    return kLibVersion;
}

OV_PLUGIN_ENTRY PluginDesc* GetPluginDesc() {
    return gltfplug::GltfPluginDesc();
}
