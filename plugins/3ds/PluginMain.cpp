// Entry points of the 3DS plug-in library.

#include "plugin/PluginInterface.h"
#include "plugins/3ds/Format3ds.h"

namespace {
PluginDesc3ds gDesc;
}

OV_PLUGIN_ENTRY uint32_t GetLibVersion() {
    return kLibVersion;
}

OV_PLUGIN_ENTRY PluginDesc* GetPluginDesc() {
    return &gDesc;
}
