#pragma once

// Builds the benchmark scene as the project: the torus as the model with its
// own texture coordinates and the four images as layers drawn in the
// model's coordinates (implicit projection), opacities 100%, 70%, 50%, 30%.

#include <charconv>
#include <cstring>
#include <fstream>
#include <string>

#include "RenderBenchScene.h"
#include "app/ProgramStrings.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "kernel/UVMesh.h"
#include "mapping/LayerMapping.h"
#include "platform/HeadlessUIServices.h"
#include "plugin/host/PluginHost.h"
#include "project/LayerInfo.h"
#include "project/Project.h"
#include "project/TextureImage.h"
#include "project/UndoManager.h"
#include "render/ModelViewport.h"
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
    const uint32_t numFaces = static_cast<uint32_t>(t.faces.size() / 3);
    Point3f* v = MeshAlloc<Point3f>(numVerts);
    std::memcpy(static_cast<void*>(v), t.positions.data(), t.positions.size() * sizeof(float));
    TriFace* f = MeshAlloc<TriFace>(numFaces);
    std::memcpy(static_cast<void*>(f), t.faces.data(), t.faces.size() * sizeof(uint32_t));
    Point2f* tv = MeshAlloc<Point2f>(numVerts);
    std::memcpy(static_cast<void*>(tv), t.uvs.data(), t.uvs.size() * sizeof(float));
    TriFace* tf = MeshAlloc<TriFace>(numFaces);
    std::memcpy(static_cast<void*>(tf), t.faces.data(), t.faces.size() * sizeof(uint32_t));
    TheProject().ReplaceModel(file, formatId, new TriObject(new TriMesh(numVerts, v, numFaces, f)),
                              new UVMesh(numVerts, tv, numFaces, tf));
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

// The scene of the tool benchmarks: the services, the torus and only the
// first of the four layers.
inline void LoadOneLayerScene() {
    InstallServices();
    static const Torus torus = MakeTorus();
    LoadModel(torus);
    AddLayers();
    while (TheProject().NumLayers() > 1) TheProject().DeleteLayer(TheProject().NumLayers() - 1);
}

// A viewport of the given size on the current GL context, seeing the whole
// model with layer 0 current.
inline void OpenLayerView(ModelViewport& view, uint32_t width, uint32_t height) {
    view.InitGL();
    view.Resize(width, height);
    view.ViewAll(false);
    view.SetCurrentLayer(0, false);
}

// Writes the torus as an OBJ file, with its texture coordinates or without.
inline void WriteTorusObj(const Torus& t, const std::string& path, bool withUVs) {
    std::string text;
    text.reserve(80u << 20);
    char buf[64];
    auto num = [&](float v) {
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        text.append(buf, r.ptr);
    };
    for (size_t i = 0; i < t.positions.size(); i += 3) {
        text += "v ";
        num(t.positions[i]);
        text += ' ';
        num(t.positions[i + 1]);
        text += ' ';
        num(t.positions[i + 2]);
        text += '\n';
    }
    if (withUVs) {
        for (size_t i = 0; i < t.uvs.size(); i += 2) {
            text += "vt ";
            num(t.uvs[i]);
            text += ' ';
            num(t.uvs[i + 1]);
            text += '\n';
        }
    }
    for (size_t i = 0; i < t.faces.size(); i += 3) {
        text += 'f';
        for (int c = 0; c < 3; ++c) {
            const std::string v = std::to_string(t.faces[i + c] + 1);
            text += ' ' + v;
            if (withUVs) text += '/' + v;
        }
        text += '\n';
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The format ID of the loaded image format that writes PNG, 0 when none does.
inline uint32_t PngFormatId(PluginHost& host) {
    uint32_t png = 0;
    for (uint32_t i = 0; i < host.NumImageFormats(); ++i) {
        String pattern;
        if (host.GetImageFormat(i)->GetFilePattern(pattern) &&
            std::string(pattern.CStr()).find("*.png") != std::string::npos)
            png = host.GetImageFormat(i)->GetFormatID();
    }
    return png;
}

}  // namespace benchscene
