/*
 * Supplies the fallback answers of the plug-in interfaces, so a library that overrides nothing
 * offers nothing. Counts are 0 and lookups null, which leaves a caller looping over a count with
 * nothing to visit. The yes-or-no operations answer false, except Connect and SupportGMG, which
 * start out true.
 */
#include "plugin/PluginInterface.h"

// Defaults of the interfaces, exported with their tables so that plug-ins
// override only what they support.

uint32_t PluginDesc::GetNumImageFmt() {
    return 0;
}
PluginImage* PluginDesc::GetImageFmt(uint32_t) {
    return nullptr;
}
uint32_t PluginDesc::GetNumGeomFmt() {
    return 0;
}
PluginGeom* PluginDesc::GetGeomFmt(uint32_t) {
    return nullptr;
}

bool PluginGeom::CanImport() {
    return false;
}
bool PluginGeom::CanExport() {
    return false;
}
bool PluginGeom::OpenFile(const String&) {
    return false;
}
bool PluginGeom::ReadObject(GeomObject**, UVMesh**, uint32_t*, LayerImportInfo**) {
    return false;
}
void PluginGeom::ExportObject(const ModelExportInfo*) {}

// Defined here rather than in the class, which ties the class's virtual table to this source file.
Image::~Image() = default;
void Image::Reserved() {}

bool PluginImage::CanReadImage() {
    return false;
}
Image* PluginImage::CreateImage(void*) {
    return nullptr;
}
bool PluginImage::CanWriteImage(ImageFormat) {
    return false;
}
void PluginImage::WriteImage(FStream&, const Point2i&, const uint8_t*, const uint8_t*, ImageFormat, uint8_t) {
}

uint32_t LiveLinkDesc::GetNumLiveLink() {
    return 0;
}
LiveLink* LiveLinkDesc::GetLiveLink(uint32_t) {
    return nullptr;
}

// A link with no connection step can keep this; LiveLinkHost::SetLink then selects it at once.
bool LiveLink::Connect() {
    return true;
}
void LiveLink::Disconnect() {}
// This alone satisfies LiveLinkHost::TryRegister, which turns down a link supporting neither this
// nor layers.
bool LiveLink::SupportGMG() {
    return true;
}
bool LiveLink::AllowMultiGMG() {
    return false;
}
bool LiveLink::AllowAnyUV() {
    return false;
}
uint32_t LiveLink::GetDefImageType() {
    return 0;
}
bool LiveLink::SupportLayers() {
    return false;
}
bool LiveLink::ZapData(GeomObject*, uint32_t, const LinkLayerData*) {
    return false;
}
bool LiveLink::ZapData(HierObject*, const UVMesh*, const String*) {
    return false;
}
bool LiveLink::ZapData(GeomObject*, const UVMesh*, const String&) {
    return false;
}
