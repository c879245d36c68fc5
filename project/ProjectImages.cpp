// The layer-level image operations: opening images into layers, alpha
// images, reloading changed files, saving images back through the image
// plug-ins.

#include <memory>
#include <new>
#include <string>

#include "kernel/DisplayText.h"
#include "kernel/FStream.h"
#include "kernel/MessageFormat.h"
#include "plugin/HostServices.h"
#include "plugin/host/PluginHost.h"
#include "project/Project.h"
#include "project/ProjectStrings.h"
#include "project/ProjectViews.h"
#include "project/TextureBudget.h"
#include "project/TextureImage.h"
#include "project/UndoManager.h"

namespace {

String ErrorText(const FException& e) {
    String text;
    e.GetErrorMsg(text);
    return text;
}

// The format text must take two %s, the path first and the reason second; both fallback texts
// below keep that order.
void ShowLoadFailed(uint16_t textId, const char* fallback, const String& path, const FException& e) {
    // Built whole, so that a long path never cuts the reason off; a damaged
    // path shows escaped.
    const std::string text = FormatPrintf(LoadProjectString(textId, fallback).CStr(),
                                          EscapeForDisplay(path.CStr()).c_str(), ErrorText(e).CStr());
    ShowDialogBox(String(text.c_str()), LoadProjectString(ProjectStr::kLoadFailedCaption, "Load Failed"),
                  kDlgOK | kDlgIconExclamation);
}

const char kTextureFailed[] =
    "Orvana PRO was unable to load the texture \"%s\". Loading failed because:\n\n%s";
const char kAlphaFailed[] =
    "Orvana PRO was unable to load the alpha channel texture \"%s\". Loading failed because:\n\n%s";

// Run after a texture is opened outside project loading. A budget failure is swallowed, so the
// opened image stays in its layer.
void BudgetQuietly() {
    try {
        ApplyTextureBudget(kBudgetFromPreferences, 0);
    } catch (const FException&) {
        // Display copies that do not fit are left out.
    }
}

// The separate alpha image follows its texture's display size exactly.
void FitAlphaDisplay(TextureImage* alpha, const TextureImage* texture) {
    // A display width of 0 means the texture has no display size to follow, so the alpha image is
    // left untouched.
    if (alpha == nullptr || texture == nullptr || texture->displayWidth <= 0) return;
    try {
        alpha->ReleaseDisplayCopies(texture->displayWidth, texture->displayHeight);
        alpha->BuildDisplayAlpha(texture->displayWidth, texture->displayHeight);
    } catch (const FException&) {
    }
}

}  // namespace

// Loads the file first and touches the project only once that has worked: a failed load shows a
// message, returns kNoLayer and leaves the layer with its old texture. Errors never leave as
// exceptions here, unlike in LoadAlphaFile, so callers test the returned index.
uint32_t Project::OpenImageIntoLayer(const String& path, uint32_t layer, bool projectLoading) {
    std::unique_ptr<TextureImage> image;
    try {
        image.reset(new TextureImage);
        image->LoadFromFile(path, false, nullptr);
    } catch (const FException& e) {
        ShowLoadFailed(ProjectStr::kUnableToLoadTexture, kTextureFailed, path, e);
        return LayerObserver::kNoLayer;
    } catch (const std::bad_alloc&) {
        ShowLoadFailed(ProjectStr::kUnableToLoadTexture, kTextureFailed, path,
                       FException(FException::kOutOfMemory));
        return LayerObserver::kNoLayer;
    }
    // An index that is no longer a layer counts like kNoLayer: a new layer is made. This comes
    // after the load so that a bad file adds no empty layer.
    if (layer == LayerObserver::kNoLayer || !IsLayer(layer)) layer = NewLayer(nullptr)->layerIndex;
    // The layer takes over the image; the plain pointer is kept only to ask about its alpha below.
    TextureImage* texture = image.release();
    SetLayerTexture(layer, texture);
    if (!projectLoading) {
        LayerInfo* info = FindLayerInfo(layer);
        // Only a layer without alpha switches to the image's own channel. One set to kAlphaFile
        // keeps its separate file, and ReloadLayerImages sets kAlphaNone beforehand to make this
        // test run afresh.
        if (info != nullptr && info->alphaSource == kAlphaNone && texture->HasAlpha()) {
            info->alphaSource = kAlphaFromImage;
        }
        Views().PanelRefreshRow(layer);
        BudgetQuietly();
    }
    Views().TextureWindowOpened(layer, projectLoading);
    return layer;
}

// Throws on failure and leaves the message to the caller. The old alpha image is replaced only
// after the new one has loaded, and alphaSource is not changed, so a caller that wants the file
// used must set it.
void Project::LoadAlphaFile(uint32_t layer, const String& path) {
    LayerInfo* info = FindLayerInfo(layer);
    if (info == nullptr) throw FException(FException::kBadParam);
    std::unique_ptr<TextureImage> image;
    try {
        image.reset(new TextureImage);
    } catch (const std::bad_alloc&) {
        // Turned into an FException because ReloadLayerImages catches only that type.
        throw FException(FException::kOutOfMemory);
    }
    image->LoadFromFile(path, true, nullptr);
    info->SetAlphaImage(image.release());
    FitAlphaDisplay(info->alphaImage, IsLayer(layer) ? layers[layer].texture : nullptr);
}

// Gives the texture an alpha channel of its own and makes it the layer's alpha source. Does
// nothing for a layer without a texture.
void Project::NewAlphaFromImage(uint32_t layer) {
    LayerInfo* info = FindLayerInfo(layer);
    if (info == nullptr || !IsLayer(layer) || layers[layer].texture == nullptr) return;
    TextureImage* texture = layers[layer].texture;
    texture->AddAlphaChannel(true);
    // The display copy of the alpha is built apart from the full-size channel, and only when the
    // texture has a display size.
    if (texture->displayWidth > 0) texture->BuildDisplayAlpha(texture->displayWidth, texture->displayHeight);
    info->alphaSource = kAlphaFromImage;
    Views().PanelRefreshRow(layer);
    TheUndoManager().Clear();
    Views().InvalidateLayerTexture(layer);
    Views().NotifyTextureViewport(layer, kNotifyImage);
}

// Makes a separate blank alpha image of the texture's full size, for instance 1024 x 512 for a
// 1024 x 512 texture, so the two match pixel for pixel. The texture itself is not changed.
void Project::NewAlphaFile(uint32_t layer) {
    LayerInfo* info = FindLayerInfo(layer);
    if (info == nullptr || !IsLayer(layer) || layers[layer].texture == nullptr) return;
    const TextureImage* texture = layers[layer].texture;
    std::unique_ptr<TextureImage> alpha;
    try {
        alpha.reset(new TextureImage);
    } catch (const std::bad_alloc&) {
        throw FException(FException::kOutOfMemory);
    }
    alpha->CreateBlank(texture->width, texture->height, false, true, true);
    info->SetAlphaImage(alpha.release());
    info->alphaSource = kAlphaFile;
    // Needs the image already handed to the layer, since it is read back from info after the
    // release above.
    FitAlphaDisplay(info->alphaImage, texture);
    Views().PanelRefreshRow(layer);
    TheUndoManager().Clear();
    Views().InvalidateLayerTexture(layer);
    Views().NotifyTextureViewport(layer, kNotifyImage);
}

// An empty path means that image is not reloaded. The two loads are independent: a failed texture
// still lets the alpha file be tried. Both paths must outlive the images they were read from, so
// callers pass copies, not the image's own fileName.
void Project::ReloadLayerImages(LayerInfo& info, const String& texturePath, const String& alphaPath) {
    const bool withTexture = !texturePath.IsEmpty();
    const bool withAlpha = !alphaPath.IsEmpty();
    if (!withTexture && !withAlpha) return;
    const uint32_t layer = info.layerIndex;
    if (!IsLayer(layer)) return;
    uint32_t rememberedAlpha = info.alphaSource;
    bool textureReloaded = false;
    if (withTexture) {
        // Cleared so that OpenImageIntoLayer reports through alphaSource whether the new texture
        // has alpha: it stays kAlphaNone if not and becomes kAlphaFromImage if so.
        info.alphaSource = kAlphaNone;
        if (OpenImageIntoLayer(texturePath, layer, false) != LayerObserver::kNoLayer) {
            TheUndoManager().Clear();
            textureReloaded = true;
        } else {
            info.alphaSource = rememberedAlpha;
        }
    }
    if (withAlpha) {
        try {
            LoadAlphaFile(layer, alphaPath);
            TheUndoManager().Clear();
        } catch (const FException& e) {
            // LoadAlphaFile leaves the old image in place when it throws, so it is dropped here
            // explicitly.
            ShowLoadFailed(ProjectStr::kUnableToLoadAlpha, kAlphaFailed, alphaPath, e);
            info.SetAlphaImage(nullptr);
        }
    }
    // Read only now, because a texture reload has replaced the layer's pointer.
    TextureImage* texture = layers[layer].texture;
    if (textureReloaded) {
        // Settles the alpha source after a new texture. Remembered kAlphaFromImage with a texture
        // that lost its alpha ends as kAlphaNone; remembered kAlphaNone with a texture that gained
        // alpha keeps the kAlphaFromImage just set; remembered kAlphaFile is put back in either
        // case.
        if (rememberedAlpha == kAlphaFromImage && (texture == nullptr || !texture->HasAlpha())) {
            rememberedAlpha = kAlphaNone;
        }
        // A layer that takes its alpha from a file keeps doing so even when
        // the new texture brings an alpha channel of its own.
        if (info.alphaSource == kAlphaNone || rememberedAlpha == kAlphaFile) {
            info.alphaSource = rememberedAlpha;
        }
    }
    // Repeated although LoadAlphaFile does it too: when only the texture was reloaded, its display
    // size may differ from the one the kept alpha image was fitted to.
    FitAlphaDisplay(info.alphaImage, texture);
    ProjectViews& views = Views();
    views.NotifyTextureViewport(layer, kNotifyImage);
    views.RedrawTextureViewport(layer);
    views.InvalidateLayerTexture(layer);
    views.PanelRefreshRow(layer);
}

// Reloads each image that was edited or whose file changed on disk. One question covers all edited
// images and is asked before the first reload, so Cancel leaves everything as it was. Images
// changed only on disk are reloaded without asking.
void Project::ReloadTextures() {
    bool anyModified = false;
    for (const LayerInfo* info : layerInfos) {
        const TextureImage* texture = IsLayer(info->layerIndex) ? layers[info->layerIndex].texture : nullptr;
        if (texture != nullptr && texture->IsModified()) anyModified = true;
        if (info->alphaImage != nullptr && info->alphaImage->IsModified()) anyModified = true;
    }
    if (anyModified) {
        const String text =
            LoadProjectString(ProjectStr::kReloadModified,
                              "All modified textures will be reloaded from disk. Do you wish to continue?");
        const String caption = LoadProjectString(ProjectStr::kProgramName, "Orvana PRO");
        if (ShowDialogBox(text, caption, kDlgOKCancel | kDlgIconExclamation) != kDlgResultOK) return;
    }
    bool reloaded = false;
    // The list is walked by position; reloading never adds or removes infos.
    for (uint32_t i = 0; i < layerInfos.Count(); ++i) {
        LayerInfo& info = *layerInfos[i];
        if (!IsLayer(info.layerIndex)) continue;
        TextureImage* texture = layers[info.layerIndex].texture;
        // Copies of the names, since the reload replaces the images that hold them. An image
        // without a file name gives an empty path and keeps its edits.
        String texturePath, alphaPath;
        if (texture != nullptr && (texture->IsModified() || texture->HasFileChanged())) {
            texturePath = texture->fileName;
        }
        if (info.alphaImage != nullptr &&
            (info.alphaImage->IsModified() || info.alphaImage->HasFileChanged())) {
            alphaPath = info.alphaImage->fileName;
        }
        if (texturePath.IsEmpty() && alphaPath.IsEmpty()) continue;
        ReloadLayerImages(info, texturePath, alphaPath);
        reloaded = true;
    }
    if (reloaded) {
        Views().RedrawAllViewports();
        TheUndoManager().Clear();
    }
}

// Returns false if there is nothing to save, the dialog is cancelled or the write fails; the image
// then keeps its modified state and file name.
bool Project::SaveImage(uint32_t layer, LayerImage which, bool askName) {
    LayerInfo* info = FindLayerInfo(layer);
    if (info == nullptr || !IsLayer(layer)) return false;
    TextureImage* texture = layers[layer].texture;
    const bool alphaInTexture = info->alphaSource == kAlphaFromImage;
    // With kAlphaFromImage both choices of which lead to the texture, written as one file with
    // colour and alpha. Otherwise the alpha choice takes the separate image and writes alpha
    // alone.
    TextureImage* image =
        which == LayerImage::kTexture ? texture : (alphaInTexture ? texture : info->alphaImage);
    if (image == nullptr) return false;
    ImageFormat kind =
        alphaInTexture ? kImgColorAlpha : (which == LayerImage::kTexture ? kImgColor : kImgAlpha);
    // The layer may name the image as alpha source while it holds no alpha raster; it is then
    // saved as plain colour.
    if (kind == kImgColorAlpha && image->alphaRaster == nullptr) kind = kImgColor;
    PluginHost& host = PluginHost::Get();
    String path = image->fileName;
    uint32_t formatId = image->formatId;
    // The format check matters when the kind has changed: a texture read from a colour-only format
    // that has since gained alpha needs a new format, so the dialog opens even without askName.
    if (askName || path.IsEmpty() || !host.CanFormatWrite(kind, formatId)) {
        if (!host.BrowseSaveImage(path, kind, formatId, formatId, 0)) return false;
    }
    const Point2i size(image->width, image->height);
    // The raster that the kind leaves out is passed as null; kImgColorAlpha passes both.
    const uint8_t* color = kind == kImgAlpha ? nullptr : image->colorRaster;
    const uint8_t* alpha = kind == kImgColor ? nullptr : image->alphaRaster;
    if (!host.WriteImageFile(path, formatId, kind, 0, size, color, alpha)) return false;
    // Reached only after a successful write, so a failed save still prompts later.
    image->SetModified(false);
    image->SetFile(path, formatId);
    Views().NotifyTextureViewport(layer, kNotifyImage);
    Views().PanelRefreshRow(layer);
    return true;
}

// True means the caller may go on: nothing was modified, or the user saved or chose No. Cancel and
// a failed save both give false.
bool Project::SaveImagePrompt(uint32_t layer, LayerImage which) {
    LayerInfo* info = FindLayerInfo(layer);
    if (info == nullptr || !IsLayer(layer)) return true;
    TextureImage* image = which == LayerImage::kTexture ? layers[layer].texture : info->alphaImage;
    if (image == nullptr || !image->IsModified()) return true;
    const std::string text =
        FormatPrintf(LoadProjectString(ProjectStr::kSaveChangesTo, "Save changes to %s?").CStr(),
                     EscapeForDisplay(image->DisplayName(true).CStr()).c_str());
    switch (ShowDialogBox(String(text.c_str()), LoadProjectString(ProjectStr::kProgramName, "Orvana PRO"),
                          kDlgYesNoCancel | kDlgIconExclamation)) {
        case kDlgResultYes:
            return SaveImage(layer, which, false);
        case kDlgResultNo:
            return true;
        default:
            return false;
    }
}

bool Project::SaveAllImagesPrompt() {
    for (uint32_t i = 0; i < NumLayers(); ++i) {
        if (!SaveImagePrompt(i, LayerImage::kTexture)) return false;
        const LayerInfo* info = FindLayerInfo(i);
        // A separate alpha image is asked about only while the layer uses it. Alpha inside the
        // texture is already covered by the texture's prompt.
        if (info != nullptr && info->alphaSource == kAlphaFile && info->alphaImage != nullptr &&
            !SaveImagePrompt(i, LayerImage::kAlpha)) {
            return false;
        }
    }
    return true;
}

// Needs a file to go back to, so an edited alpha that was never given a name cannot be reverted.
bool Project::CanRevertAlpha(uint32_t layer) const {
    const TextureImage* alpha = GetAlphaImage(layer);
    return alpha != nullptr && alpha->IsModified() && !alpha->fileName.IsEmpty();
}

void Project::RevertAlpha(uint32_t layer) {
    if (!CanRevertAlpha(layer)) return;
    LayerInfo* info = FindLayerInfo(layer);
    const TextureImage* alpha = GetAlphaImage(layer);
    // Kept as a copy because the reload below replaces the image it comes from.
    const String name = alpha->fileName;
    const String text(
        FormatMessageText(
            LoadProjectString(ProjectStr::kRevertAlpha,
                              "Are you sure you want to revert to the previously saved version of %1?")
                .CStr(),
            {name})
            .c_str());
    if (ShowDialogBox(text, LoadProjectString(ProjectStr::kProgramName, "Orvana PRO"),
                      kDlgOKCancel | kDlgIconQuestion) != kDlgResultOK) {
        return;
    }
    // When the alpha lives in the texture the whole texture is read again, so unsaved colour edits
    // go too. A separate alpha image is reloaded alone.
    if (alpha == layers[layer].texture) {
        ReloadLayerImages(*info, name, String());
    } else {
        ReloadLayerImages(*info, String(), name);
    }
    Views().RedrawAllViewports();
}
