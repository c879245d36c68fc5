// Entry points of the quillo plug-in library.

#include "plugin/PluginInterface.h"
#include "plugins/obj/ObjFormat.h"

OV_PLUGIN_ENTRY uint32_t GetLibVersion() {
    return kLibVersion;
}

OV_PLUGIN_ENTRY PluginDesc* GetPluginDesc() {
    return quillo::QuilloPluginDesc();
}
