// Entry points of the image-format plug-in library.

#include "plugins/image/ImageFormats.h"

OV_PLUGIN_ENTRY uint32_t GetLibVersion() {
    return kLibVersion;
}

OV_PLUGIN_ENTRY PluginDesc* GetPluginDesc() {
    return imagefmt::GetDescriptor();
}
