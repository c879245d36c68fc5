#pragma once

// Builds the benchmark scene as the project: the torus as the model with its
// own texture coordinates and the four images as layers drawn in the
// model's coordinates (implicit projection), opacities 100%, 70%, 50%, 30%.

#include <cstring>

#include "RenderBenchScene.h"
#include "app/ProgramStrings.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "kernel/UVMesh.h"
#include "mapping/LayerMapping.h"
#include "platform/HeadlessUIServices.h"
#include "project/LayerInfo.h"
#include "project/Project.h"
#include "project/TextureImage.h"
#include "project/UndoManager.h"
#include "render/RenderViews.h"

namespace benchscene {

// The process's services for a headless run, installed once.
inline void InstallServices() {
    static HeadlessUIServices ui;
    static RenderViews views;
    static bool once = [] {
        SetUIServices(&ui);
        RegisterProgramStrings();
        InstallMappingEngine();
        SetProjectViews(&views);
        TheUndoManager().Install();
        return true;
    }();
    (void)once;
}

inline void LoadModel(const Torus& t, const String& file = String(), uint32_t formatId = 0) {
    const uint32_t numVerts = static_cast<uint32_t>(t.positions.size() / 3);
    Point3f* v = MeshAlloc<Point3f>(numVerts);
    std::memcpy(static_cast<void*>(v), t.positions.data(), t.positions.size() * sizeof(float));
    TriFace* f = MeshAlloc<TriFace>(kNumFaces);
    std::memcpy(static_cast<void*>(f), t.faces.data(), t.faces.size() * sizeof(uint32_t));
    Point2f* tv = MeshAlloc<Point2f>(numVerts);
    std::memcpy(static_cast<void*>(tv), t.uvs.data(), t.uvs.size() * sizeof(float));
    TriFace* tf = MeshAlloc<TriFace>(kNumFaces);
    std::memcpy(static_cast<void*>(tf), t.faces.data(), t.faces.size() * sizeof(uint32_t));
    TheProject().ReplaceModel(file, formatId, new TriObject(new TriMesh(numVerts, v, kNumFaces, f)),
                              new UVMesh(numVerts, tv, kNumFaces, tf));
}

// Adds the four layers from the image arrays (in memory, no files).
inline void AddLayers() {
    Project& p = TheProject();
    for (uint32_t k = 0; k < kNumLayers; ++k) {
        TextureImage* image = new TextureImage;
        image->CreateBlank(kImageSize, kImageSize, true, false, false);
        const std::vector<uint8_t> bgr = MakeImage(k);
        std::memcpy(image->colorRaster, bgr.data(), bgr.size());
        const uint32_t index = p.AddLayer(image);
        LayerInfo* info = new LayerInfo(index);
        info->name = "layer";
        info->opacity = kOpacity[k];
        p.layerInfos.Append(info);
    }
}

}  // namespace benchscene
