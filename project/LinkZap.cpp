/*
 * Sends the project's layers or a written map through the current live link, and asks the
 * questions that come before a project is closed or replaced. ZapCommand picks the output and
 * passes it to ZapLayers or ZapMap; both finish in TransferDone once the link accepts, and only
 * then does ZapCommand clear the project. ReplaceProjectQuestions and AfterReplaceProject enclose
 * an opening: the first sets keepModel and the second clears it, so after a true answer the second
 * has to run whether or not the opening worked. Exceptions from the link's own calls count as a
 * refusal.
 */
#include "project/LinkZap.h"

#include <new>

#include "kernel/GeomObject.h"
#include "kernel/HierObject.h"
#include "kernel/UVMesh.h"
#include "plugin/HostServices.h"
#include "plugin/host/LiveLinkHost.h"
#include "project/LayerInfo.h"
#include "project/MappingEngine.h"
#include "project/Project.h"
#include "project/ProjectStrings.h"
#include "project/TextureImage.h"

namespace {

constexpr uint16_t kStrZapNoMemory = 1069;

LinkUI gDefaultUI;
LinkUI* gUI = nullptr;

void ShowNoMemory() {
    ShowDialogBox(LoadProjectString(kStrZapNoMemory, "Zapping failed because there is not enough memory."),
                  LoadProjectString(ProjectStr::kProgramName, "Orvana PRO"), kDlgOK | kDlgIconStop);
}

bool LayerCanBeSent(uint32_t layer) {
    const Project& project = TheProject();
    // The order of the tests matters: IsLayer has to pass before Layer(layer) is indexed.
    return project.IsLayer(layer) && project.Layer(layer).texture != nullptr &&
           Mapping().IsMappingValid(layer);
}

bool SomeLayerCanBeSent() {
    for (uint32_t i = 0; i < TheProject().NumLayers(); ++i) {
        if (LayerCanBeSent(i)) return true;
    }
    return false;
}

// No texture is asked for here, unlike LayerCanBeSent, because a map target needs only the layer's
// coordinates.
bool SomeLayerCanBeMapped() {
    for (uint32_t i = 0; i < TheProject().NumLayers(); ++i) {
        if (Mapping().IsMappingValid(i)) return true;
    }
    return false;
}

// A link's answer, or the fallback when the link throws.
template <class T, class F>
T Ask(F f, T fallback) {
    try {
        // T comes from the fallback, so the link's answer is converted to that type: false makes
        // it a bool, 0u an unsigned number.
        return f();
    } catch (...) {
        return fallback;
    }
}

// After a transfer the link took: the program hides, the link is answered
// positively and ends.
void TransferDone() {
    TheLinkUI().HideApplication();
    LiveLinkHost::Get().SetUserInControl(false);
    // The positive bit marks a completed transfer; the other EndLink calls here pass
    // kAnswerPending alone.
    LiveLinkHost::Get().EndLink(LiveLinkHost::kAnswerPending | LiveLinkHost::kAnswerPositive);
}

}  // namespace

LinkUI::~LinkUI() = default;
// These base answers apply while no UI is installed. ZapCommand then sends no map, but a link that
// takes only layers is asked nothing and still gets them.
LinkUI::Output LinkUI::AskOutput(const String&) {
    return Output::kCancel;
}
LinkUI::Replace LinkUI::AskReplace(const String&) {
    return Replace::kCancel;
}
bool LinkUI::RunMapDialog(const LinkMapOptions&, int32_t&, std::vector<String>&) {
    return false;
}
void LinkUI::HideApplication() {}
void LinkUI::EndProgram() {}

void SetLinkUI(LinkUI* ui) {
    gUI = ui;
}

LinkUI& TheLinkUI() {
    return gUI != nullptr ? *gUI : gDefaultUI;
}

bool LinkCanTakeLayers() {
    LiveLink* link = LiveLinkHost::Get().CurrentLink();
    return link != nullptr && Ask([&] { return link->SupportLayers(); }, false) && SomeLayerCanBeSent();
}

bool LinkCanTakeMap() {
    LiveLink* link = LiveLinkHost::Get().CurrentLink();
    // The null test comes first because the lambda dereferences link.
    if (link == nullptr || !TheProject().HasModel() || !Ask([&] { return link->SupportGMG(); }, false))
        return false;
    // The model's own coordinates are enough for any link that takes maps. Without them the link
    // must accept other coordinates and at least one layer must have a valid mapping.
    return TheProject().modelUVs != nullptr ||
           (Ask([&] { return link->AllowAnyUV(); }, false) && SomeLayerCanBeMapped());
}

bool ZapEnabled() {
    return TheProject().HasModel() && LiveLinkHost::Get().isLinkPending() &&
           (LinkCanTakeLayers() || LinkCanTakeMap());
}

void BuildLinkLayers(std::vector<LinkLayerData>& records) {
    records.clear();
    Project& project = TheProject();
    records.reserve(project.layerInfos.Count());
    // Records follow the order of layerInfos, while layerIndex finds the layer itself. Skipped
    // layers leave no gap, so a record's position is not a layer index: with indices 2, 0, 1 in
    // the list and no texture on layer 0, the records describe layers 2 and 1.
    for (LayerInfo* info : project.layerInfos) {
        const uint32_t layer = info->layerIndex;
        if (!LayerCanBeSent(layer)) continue;
        LinkLayerData record;
        record.name = info->name;
        record.texFile = project.Layer(layer).texture->fileName;
        record.alphaInTexture = info->alphaSource == kAlphaFromImage ? 1 : 0;
        // For every other alpha source alphaFile keeps its initial value; alpha taken from the
        // texture is told by alphaInTexture instead.
        if (info->alphaSource == kAlphaFile && info->alphaImage != nullptr) {
            // Empty when the mask exists only in memory.
            record.alphaFile = info->alphaImage->fileName;
        }
        record.uv = Mapping().GetLayerUVMesh(layer);
        project.GetLayerFaces(layer, record.faces, 1);
        record.opacity = info->opacity;
        record.tileU = (project.Layer(layer).flags & kLayerTileU) != 0 ? 1 : 0;
        record.tileV = (project.Layer(layer).flags & kLayerTileV) != 0 ? 1 : 0;
        records.push_back(std::move(record));
    }
}

bool ZapLayers() {
    LiveLink* link = LiveLinkHost::Get().CurrentLink();
    if (link == nullptr) return false;
    std::vector<LinkLayerData> records;
    try {
        BuildLinkLayers(records);
    } catch (const std::bad_alloc&) {
        ShowNoMemory();
        return false;
    }
    // Stays false unless the link returns true, so a refusal and an exception both leave the link
    // pending and the program visible.
    bool sent = false;
    try {
        sent = link->ZapData(TheProject().model, static_cast<uint32_t>(records.size()), records.data());
    } catch (...) {
        sent = false;
    }
    // The records point into the project, so they are dropped as soon as the link has answered.
    records.clear();
    if (!sent) return false;
    TransferDone();
    return true;
}

bool ZapMap(int32_t target, const std::vector<String>& files) {
    LiveLink* link = LiveLinkHost::Get().CurrentLink();
    if (link == nullptr || files.empty()) return false;
    const UVMesh* uvs = nullptr;
    // The model target passes null coordinates to the link. Any other target must yield a mesh: 2
    // asks for layer 2's, while -5 gives null and ends in the message.
    if (target != kLinkModelTarget) {
        uvs = target >= 0 ? Mapping().GetLayerUVMesh(static_cast<uint32_t>(target)) : nullptr;
        if (uvs == nullptr) {
            ShowNoMemory();
            return false;
        }
    }
    GeomObject* model = TheProject().model;
    bool sent = false;
    try {
        // A single file goes with the plain model. Several files are sent only for a HierObject,
        // and as a bare array without a count; for any other model sent stays false.
        if (files.size() == 1) {
            sent = link->ZapData(model, uvs, files[0]);
        } else if (model != nullptr && model->IsSubClassOf(kHierObjectClassID)) {
            sent = link->ZapData(static_cast<HierObject*>(model), uvs, files.data());
        }
    } catch (...) {
        sent = false;
    }
    if (!sent) return false;
    TransferDone();
    return true;
}

bool ZapCommand() {
    if (!ZapEnabled()) return false;
    LiveLinkHost& host = LiveLinkHost::Get();
    LiveLink* link = host.CurrentLink();
    // Saving is settled before anything is sent, since a successful transfer clears the project
    // without a further question.
    if (!TheProject().SaveModified()) return false;
    const bool layers = Ask([&] { return link->SupportLayers(); }, false);
    const bool maps = Ask([&] { return link->SupportGMG(); }, false);
    LinkUI::Output output = layers ? LinkUI::Output::kLayers : LinkUI::Output::kMap;
    // The user is asked only when the link supports both outputs. On cancel neither branch below
    // runs, sent stays false and the project stays open.
    if (layers && maps) output = TheLinkUI().AskOutput(host.HostName());
    bool sent = false;
    if (output == LinkUI::Output::kLayers) {
        sent = ZapLayers();
    } else if (output == LinkUI::Output::kMap) {
        LinkMapOptions options;
        options.allowMultiGMG = Ask([&] { return link->AllowMultiGMG(); }, false);
        options.allowLayerTargets = Ask([&] { return link->AllowAnyUV(); }, false);
        options.defImageType = Ask([&] { return link->GetDefImageType(); }, 0u);
        int32_t target = kLinkModelTarget;
        std::vector<String> files;
        if (!TheLinkUI().RunMapDialog(options, target, files)) return false;
        sent = ZapMap(target, files);
    }
    if (!sent) return false;
    // Every project closes without questions; the main window goes.
    TheProject().modified = 0;
    TheProject().Clear();
    TheLinkUI().EndProgram();
    return true;
}

bool CloseProjectQuestions() {
    LiveLinkHost& host = LiveLinkHost::Get();
    const bool pending = host.isLinkPending();
    if (pending && !host.ConfirmEndLink()) return false;
    if (!TheProject().SaveModified()) return false;
    // The link ends last, so cancelling the save question still leaves it pending.
    if (pending) host.EndLink(LiveLinkHost::kAnswerPending);
    return true;
}

bool ReplaceProjectQuestions(bool& keep) {
    keep = false;
    LiveLinkHost& host = LiveLinkHost::Get();
    const bool pending = host.isLinkPending();
    // This starting value has no effect without a pending link, because both later uses of answer
    // also test pending.
    LinkUI::Replace answer = LinkUI::Replace::kTerminate;
    if (pending) {
        answer = TheLinkUI().AskReplace(host.HostName());
        if (answer == LinkUI::Replace::kCancel) return false;
    }
    if (!TheProject().SaveModified()) return false;
    // Waits until the save question has passed; a cancel there keeps both the project and the
    // link.
    if (pending && answer == LinkUI::Replace::kTerminate) host.EndLink(LiveLinkHost::kAnswerPending);
    keep = pending && answer == LinkUI::Replace::kPreserve;
    TheProject().keepModel = keep ? 1 : 0;
    return true;
}

void AfterReplaceProject(bool keep, bool isNew, bool succeeded) {
    Project& project = TheProject();
    // Cleared before anything else, so the Clear after a failed opening runs with keepModel at 0.
    project.keepModel = 0;
    if (!keep) return;
    if (!succeeded) {
        project.Clear();
        LiveLinkHost::Get().EndLink(LiveLinkHost::kAnswerPending);
        return;
    }
    // Only a new project resets the face sets here, with one set for each of its layers; an opened
    // file is left as OpenDocument made it.
    if (isNew && project.model != nullptr) project.model->ResetAffectedFaces(project.NumLayers());
}

bool NewProjectCommand() {
    bool keep = false;
    if (!ReplaceProjectQuestions(keep)) return false;
    TheProject().NewDocument();
    AfterReplaceProject(keep, true, true);
    return true;
}

bool OpenProjectCommand(const String& path) {
    bool keep = false;
    if (!ReplaceProjectQuestions(keep)) return false;
    const bool opened = TheProject().OpenDocument(path);
    // Runs after a failed opening too, because that is where a kept model is cleared and its link
    // ended.
    AfterReplaceProject(keep, false, opened);
    return opened;
}
