// The project file: SaveOn and RestoreFrom of the Project.
//
// Layout: header (magic, version, layer count); one record per layer
// (control points, gizmo, flags, texture file); the layer info list; the
// model section; then, by version, the window layout, the layers panel
// state, the colour scheme and the global-map settings.

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "kernel/DisplayText.h"
#include "kernel/FStream.h"
#include "kernel/GeomObject.h"
#include "kernel/MessageFormat.h"
#include "kernel/Point3f.h"
#include "kernel/StreamIO.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "mapping/ControlPointList.h"
#include "mapping/Gizmo.h"
#include "plugin/HostServices.h"
#include "plugin/host/PluginHost.h"
#include "project/FileRef.h"
#include "project/MappingEngine.h"
#include "project/ModelState.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/ProjectStrings.h"
#include "project/ProjectViews.h"
#include "project/TextureBudget.h"
#include "project/TextureImage.h"

using namespace streamio;

namespace {

// The smallest layer record: a control-point list without base name and
// entries (16), a gizmo (54), the flags (4) and an empty file reference (2).
constexpr uint64_t kMinLayerRecordBytes = 76;
// The smallest layer info entry: index, empty name, opacity, alpha source.
constexpr uint64_t kMinLayerInfoBytes = 12;
// A model window: camera and placement.
constexpr uint64_t kMinModelWindowBytes = 48 + 18;

WindowPlacement ReadPlacement(FStream& s) {
    WindowPlacement p;
    p.visible = ReadU8(s);
    p.minimised = ReadU8(s);
    for (int32_t& v : p.rect) v = ReadI32(s);
    return p;
}

// A colour component from a file: inside 0..1, anything else (NaN too) cut.
float ClampUnit(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

Point3f ReadColor(FStream& s) {
    Point3f c;
    c.RestoreFrom(s);
    return Point3f(ClampUnit(c.x), ClampUnit(c.y), ClampUnit(c.z));
}

String ErrorText(const FException& e) {
    String text;
    e.GetErrorMsg(text);
    return text;
}

void Warn(const String& text, uint16_t captionId, const char* captionFallback) {
    ShowDialogBox(text, LoadProjectString(captionId, captionFallback), kDlgOK | kDlgIconExclamation);
}

// Messages that embed a path are built whole (never cut) and show a
// damaged path's control characters and invalid bytes escaped.
void WarnTexture(const String& path, const FException& e) {
    const std::string text = FormatPrintf(
        LoadProjectString(ProjectStr::kUnableToLoadTexture,
                          "Orvana PRO was unable to load the texture \"%s\". Loading failed because:\n\n%s")
            .CStr(),
        EscapeForDisplay(path.CStr()).c_str(), ErrorText(e).CStr());
    Warn(String(text.c_str()), ProjectStr::kLoadFailedCaption, "Load Failed");
}

void WarnModel(const String& path, const FException& e) {
    const std::string text = FormatPrintf(
        LoadProjectString(ProjectStr::kUnableToLoadModel,
                          "Orvana PRO was unable to load the model \"%s\". Loading failed because:\n\n%s")
            .CStr(),
        EscapeForDisplay(path.CStr()).c_str(), ErrorText(e).CStr());
    Warn(String(text.c_str()), ProjectStr::kLoadFailedCaption, "Load Failed");
}

void WarnModelChanged() {
    Warn(LoadProjectString(
             ProjectStr::kModelChanged,
             "The model referenced by this project has changed since the project was last saved. "
             "This may produce undesired effects."),
         ProjectStr::kModelChangedCaption, "Model Changed");
}

// Moves past a model state that no model takes, with the checks of reading
// it into an empty object.
void DiscardModelState(FStream& stream) {
    SkipModelState(stream);
}

}  // namespace

void Project::SaveOn(FStream& stream) const {
    // The project's own fields are collected and written in blocks between
    // the records that write themselves.
    BlockWriter out(stream);
    out.U32(kProjectMagic);
    out.U16(kProjectVersion);
    out.U32(NumLayers());

    for (uint32_t i = 0; i < NumLayers(); ++i) {
        const LayerRecord& rec = layers[i];
        rec.controlPoints->SaveOn(out.Stream());
        rec.gizmo->SaveOn(out.Stream());
        out.U32(rec.flags);
        WriteFileRef(out, rec.texture != nullptr ? rec.texture->fileName : String(), projectPath);
    }

    // One entry per layer, whatever state the list is in, so that the file
    // always reads back: infos of no layer are left out, layers without an
    // info get a plain one at the end.
    std::vector<const LayerInfo*> infos;
    std::vector<bool> named(NumLayers(), false);
    for (const LayerInfo* info : layerInfos) {
        if (info == nullptr || !IsLayer(info->layerIndex) || named[info->layerIndex]) continue;
        named[info->layerIndex] = true;
        infos.push_back(info);
    }
    std::vector<std::unique_ptr<LayerInfo>> plain;
    for (uint32_t i = 0; i < NumLayers(); ++i) {
        if (named[i]) continue;
        plain.emplace_back(new LayerInfo(i));
        plain.back()->name.printf("Layer %u", i + 1);
        infos.push_back(plain.back().get());
    }
    out.U32(static_cast<uint32_t>(infos.size()));
    for (const LayerInfo* info : infos) {
        out.U32(info->layerIndex);
        out.Str(info->name);
        out.F32(info->opacity);
        out.U16(static_cast<uint16_t>(info->alphaSource));
        if (info->alphaSource == kAlphaFile) {
            // An alpha image that was never saved has no file to point to.
            WriteFileRef(out, info->alphaImage != nullptr ? info->alphaImage->fileName : String(),
                         projectPath);
        }
    }

    if (model == nullptr) {
        out.U8(kModelNone);
    } else if (!modelFileName.IsEmpty()) {
        out.U8(kModelFile);
        WriteFileRef(out, modelFileName, projectPath);
        model->SaveOn(out.Stream());
    } else {
        out.U8(kModelEmbeddedState);
        model->SaveOn(out.Stream());
    }

    WriteTrailingSections(out);
    out.Flush();
}

void Project::WriteTrailingSections(BlockWriter& out) const {
    auto placement = [&out](const WindowPlacement& p) {
        out.U8(p.visible);
        out.U8(p.minimised);
        for (int32_t v : p.rect) out.I32(v);
    };
    auto point = [&out](const Point3f& p) {
        out.F32(p.x);
        out.F32(p.y);
        out.F32(p.z);
    };

    // Window layout.
    out.U8(windowLayout.maximised);
    out.U8(windowLayout.panelStateFlag);
    out.U8(0);
    for (int32_t v : windowLayout.panelRect) out.I32(v);
    std::vector<TextureWindowState> textureWindows;
    for (const TextureWindowState& w : windowLayout.textureWindows) {
        if (w.layer >= 0 && IsLayer(static_cast<uint32_t>(w.layer))) textureWindows.push_back(w);
    }
    std::stable_sort(
        textureWindows.begin(), textureWindows.end(),
        [](const TextureWindowState& a, const TextureWindowState& b) { return a.layer < b.layer; });
    for (const TextureWindowState& w : textureWindows) {
        out.I32(w.layer);
        placement(w.placement);
        out.U16(w.zoomNumerator);
        out.U16(w.zoomDenominator);
        out.I32(w.scrollX);
        out.I32(w.scrollY);
    }
    out.I32(-1);
    out.U32(static_cast<uint32_t>(windowLayout.modelWindows.size()));
    for (const ModelWindowState& w : windowLayout.modelWindows) {
        // The camera in the Matrix3 form: rows 0-3, three floats each.
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) out.F32(w.camera.m[r][c]);
        }
        out.U8(w.setting0);
        out.F32(w.setting1);
        out.U8(w.setting2);
        out.U8(w.setting3);
        out.U8(w.setting4);
        placement(w.placement);
    }

    // Layers panel.
    out.U32(panelState.newLayerCounter);
    out.U32(panelState.secondCounter);

    // Colour scheme, in declaration order.
    const Preferences& prefs = ThePreferences();
    for (uint32_t i = 0; i < kNumPrefColors; ++i) point(prefs.Color(i));

    // Global-map settings.
    const GlobalMapSettings& gmg = TheGlobalMapSettings();
    out.U32(gmg.width);
    out.U32(gmg.height);
    out.U8(gmg.colorsSet);
    if (gmg.colorsSet != 0) {
        point(ColorFromBytes(gmg.baseColor));
        point(ColorFromBytes(gmg.backgroundColor));
    }
    out.U32(gmg.imageFormat);
    // Only the dialog's remembered default: one too long to store whole is
    // left out rather than cut.
    out.Str(gmg.outputFile.StoredUnits() <= String::kMaxStoredUnits ? gmg.outputFile : String());
}

void Project::RestoreFrom(FStream& stream) {
    layerInfos.Free(1);
    if (ReadU32(stream) != kProjectMagic) throw FException(FException::kInvalidFormat);
    const uint16_t version = ReadU16(stream);
    if (version > kProjectVersion) throw FException(FException::kUnknownVersion);
    const uint32_t n = ReadU32(stream);
    fileVersion = version;

    try {
        CheckCount(stream, n, kMinLayerRecordBytes);
        layers.SetAlloc(layers.Count() + n);
        for (uint32_t i = 0; i < n; ++i) {
            // The record joins the table at once, so a failure releases it.
            LayerRecord rec{};
            try {
                rec.controlPoints = new ControlPointList(LayerObserver::kNoLayer);
                rec.gizmo = new Gizmo(LayerObserver::kNoLayer);
            } catch (const std::bad_alloc&) {
                delete rec.controlPoints;
                throw FException(FException::kOutOfMemory);
            }
            layers.Append(rec);
            const uint32_t index = NumLayers() - 1;
            LayerRecord& added = layers[index];
            added.controlPoints->RestoreFrom(stream, version);
            added.gizmo->RestoreFrom(stream, version);
            // Whatever index the file names, the records belong to this layer.
            added.controlPoints->layerIndex = index;
            added.gizmo->layerIndex = index;
            added.flags = ReadU32(stream) & kLayerFlagMask;
            String absolute, relative, path;
            ReadFileRef(stream, absolute, relative);
            if (absolute.IsEmpty()) continue;
            try {
                ResolveFileRef(absolute, relative, projectPath, path);
            } catch (const FException& e) {
                WarnTexture(path, e);
                continue;
            }
            OpenImageIntoLayer(path, index, true);
        }

        if (version < 272) {
            String legacy;
            legacy.RestoreFrom(stream);
            ReadU32(stream);
            ReadU16(stream);
            ReadU16(stream);
        }
        const uint32_t numInfos = ReadU32(stream);
        // One info per layer, each naming a different layer.
        if (numInfos != n) throw FException(FException::kBadFileFormat);
        CheckCount(stream, numInfos, kMinLayerInfoBytes);
        std::vector<bool> named(n, false);
        for (uint32_t k = 0; k < numInfos; ++k) {
            if (version < 272) ReadU8(stream);
            const uint32_t index = ReadU32(stream);
            if (index >= n || named[index]) throw FException(FException::kBadFileFormat);
            named[index] = true;
            LayerInfo* info = new LayerInfo(index);
            layerInfos.Append(info);
            info->name.RestoreFrom(stream);
            const float opacity = ReadF32(stream);
            info->opacity = std::isnan(opacity) ? 1.0f : std::clamp(opacity, 0.0f, 1.0f);
            const uint16_t alpha = ReadU16(stream);
            if (alpha > kAlphaFile) throw FException(FException::kBadFileFormat);
            info->alphaSource = alpha;
            if (alpha != kAlphaFile) continue;
            String absolute, relative, path;
            ReadFileRef(stream, absolute, relative);
            if (absolute.IsEmpty()) continue;
            try {
                ResolveFileRef(absolute, relative, projectPath, path);
                LoadAlphaFile(index, path);
            } catch (const FException& e) {
                const std::string text = FormatPrintf(
                    LoadProjectString(ProjectStr::kUnableToLoadAlphaForLayer,
                                      "Orvana PRO was unable to load the alpha channel texture \"%s\" for "
                                      "layer \"%s\". The alpha channel for that layer will be reset. "
                                      "Loading failed because:\n\n%s")
                        .CStr(),
                    EscapeForDisplay(path.CStr()).c_str(), EscapeForDisplay(info->name.CStr()).c_str(),
                    ErrorText(e).CStr());
                Warn(String(text.c_str()), ProjectStr::kLoadFailedCaption, "Load Failed");
                info->alphaSource = kAlphaNone;
            }
        }

        ReadModelSection(stream, version, n);
    } catch (const std::bad_alloc&) {
        layerInfos.Free(1);
        layers.Free(1);
        throw FException(FException::kOutOfMemory);
    } catch (...) {
        layerInfos.Free(1);
        layers.Free(1);
        throw;
    }

    ProjectViews& views = Views();
    for (uint32_t i = 0; i < NumLayers(); ++i) views.AddLayerRecord(i);

    // Gizmos whose projection needs what the model no longer offers start anew.
    const TriMesh* mesh = model != nullptr ? model->GetRenderMesh() : nullptr;
    for (uint32_t i = 0; i < NumLayers(); ++i) {
        LayerRecord& rec = layers[i];
        bool replace = false;
        if (rec.gizmo->type == Implicit) replace = model == nullptr || modelUVs == nullptr;
        if (rec.gizmo->type == CustomUV) {
            replace = model == nullptr || mesh == nullptr || rec.gizmo->customUVs == nullptr ||
                      rec.gizmo->customUVs->numTFaces != mesh->numFaces;
        }
        if (!replace) continue;
        Gizmo* fresh = new Gizmo(i);
        delete rec.gizmo;
        rec.gizmo = fresh;
        if (model != nullptr) Mapping().FitGizmo(*fresh, false);
    }

    try {
        ApplyTextureBudget(kBudgetFromPreferences, 0);
    } catch (const FException&) {
        // Display copies that do not fit are left out; the project stays loaded.
    }
    views.NotifyAllOfKind(kTextureViewportKind, kNotifyProjectLoaded);
    RebuildAllMappings();
    views.PanelRebuild();

    try {
        ReadTrailingSections(stream, version);
    } catch (const FException&) {
        // Damaged window and colour sections end the reading quietly.
    } catch (const std::bad_alloc&) {
        // So do sections that do not fit in memory.
    }
}

void Project::ReadModelSection(FStream& stream, uint16_t version, uint32_t numLayers) {
    const bool kept = keepModel != 0 && model != nullptr;
    if (kept) {
        // The kept model ends with one set of all faces per layer, unless
        // the file's state is read into it below, which sizes the sets
        // itself (and leaves them so on failure).
        uint8_t next = 0;
        uint32_t got = 1;
        if (version >= 257) stream.Peek(&next, got);
        if (version < 257 || got != 1 || next != kModelEmbeddedState) ResetModelFaceSets(*model, numLayers);
    }
    storedModelKind = kModelNone;
    unloadedModelFile.Clear();
    const uint8_t kind = version < 257 ? uint8_t{kModelFile} : ReadU8(stream);
    if (kind > kModelEmbeddedState) throw FException(FException::kBadFileFormat);
    storedModelKind = kind;
    if (kind == kModelNone) return;

    if (kind == kModelFile) {
        String absolute, relative, path;
        ReadFileRef(stream, absolute, relative);
        if (absolute.IsEmpty()) {
            if (version >= 257) throw FException(FException::kBadFileFormat);
            return;
        }
        if (kept) {
            DiscardModelState(stream);
            return;
        }
        bool found = true;
        try {
            ResolveFileRef(absolute, relative, projectPath, path);
        } catch (const FException& e) {
            WarnModel(path, e);
            found = false;
        }
        if (found) {
            uint32_t formatId = 0;
            GeomObject* imported = nullptr;
            UVMesh* uvs = nullptr;
            if (PluginHost::Get().ImportModel(path, &formatId, &imported, &uvs, nullptr, nullptr) &&
                imported != nullptr) {
                model = imported;
                modelUVs = uvs;
                modelFormatId = formatId;
                bool changed = false;
                try {
                    changed = RestoreModelState(*model, stream, numLayers);
                } catch (...) {
                    modelFormatId = 0;
                    ReleaseModel();
                    throw;
                }
                if (changed) WarnModelChanged();
                modelFileName = path;
                return;
            }
            delete imported;
            delete uvs;
        }
        unloadedModelFile = found ? path : absolute;
        DiscardModelState(stream);
        return;
    }

    // A model that came from a live link: only its state is stored.
    if (kept) {
        if (RestoreModelState(*model, stream, numLayers)) WarnModelChanged();
        return;
    }
    DiscardModelState(stream);
}

void Project::ReadTrailingSections(FStream& stream, uint16_t version) {
    if (version < 2) return;
    {
        WindowLayout layout;
        layout.maximised = ReadU8(stream);
        layout.panelStateFlag = ReadU8(stream);
        ReadU8(stream);
        for (int32_t& v : layout.panelRect) v = ReadI32(stream);
        for (;;) {
            const int32_t layer = ReadI32(stream);
            if (layer == -1) break;
            TextureWindowState w;
            w.layer = layer;
            w.placement = ReadPlacement(stream);
            if (version >= 4) {
                w.zoomNumerator = ReadU16(stream);
                w.zoomDenominator = ReadU16(stream);
                w.scrollX = ReadI32(stream);
                w.scrollY = ReadI32(stream);
            }
            if (layer >= 0 && IsLayer(static_cast<uint32_t>(layer))) layout.textureWindows.push_back(w);
        }
        const uint32_t numModelWindows = ReadU32(stream);
        CheckCount(stream, numModelWindows, kMinModelWindowBytes);
        layout.modelWindows.reserve(numModelWindows);
        for (uint32_t i = 0; i < numModelWindows; ++i) {
            ModelWindowState w;
            w.camera.RestoreFrom(stream);
            if (version >= 7) {
                w.setting0 = ReadU8(stream);
                w.setting1 = ReadF32(stream);
                w.setting2 = ReadU8(stream);
                w.setting3 = ReadU8(stream);
                w.setting4 = ReadU8(stream);
            }
            w.placement = ReadPlacement(stream);
            layout.modelWindows.push_back(w);
        }
        windowLayout = std::move(layout);
    }
    if (version < 3) return;
    {
        LayersPanelState panel;
        panel.newLayerCounter = ReadU32(stream);
        panel.secondCounter = ReadU32(stream);
        panelState = panel;
    }
    if (version < 4) return;
    {
        const uint32_t numColors = version >= 5 ? kNumPrefColors : kNumPrefColors - 1;
        Point3f colors[kNumPrefColors];
        for (uint32_t i = 0; i < numColors; ++i) colors[i] = ReadColor(stream);
        Preferences& prefs = ThePreferences();
        for (uint32_t i = 0; i < numColors; ++i) prefs.Color(i) = colors[i];
    }
    if (version < 6) return;
    {
        GlobalMapSettings gmg;
        gmg.width = ReadU32(stream);
        gmg.height = ReadU32(stream);
        gmg.colorsSet = ReadU8(stream) != 0 ? 1 : 0;
        if (gmg.colorsSet != 0) {
            ColorToBytes(ReadColor(stream), gmg.baseColor);
            ColorToBytes(ReadColor(stream), gmg.backgroundColor);
        }
        gmg.imageFormat = ReadU32(stream);
        gmg.outputFile.RestoreFrom(stream);
        TheGlobalMapSettings() = std::move(gmg);
    }
}
