#pragma once

// The project's side of the live links: the Zap command that sends the
// layers or a generated global map back through the current link, and the
// project actions that end a pending link (Import Model, Close Project, New
// and Open while a project is open).
//
// The dialogs of these actions belong to the shell; they come through
// LinkUI, which the application implements with windows and tests and the
// headless link host script. Without one installed every dialog is
// cancelled.

#include <cstdint>
#include <vector>

#include "kernel/String.h"
#include "plugin/PluginInterface.h"

// How the map dialog opens for a link.
struct LinkMapOptions {
    bool allowMultiGMG = false;      // "Multi-GMG" offered (besides its own conditions)
    bool allowLayerTargets = false;  // the project's layers offered as targets
    uint32_t defImageType = 0;       // preselected format, not remembered; 0: the usual choice
};

class LinkUI {
  public:
    virtual ~LinkUI();

    enum class Output { kLayers, kMap, kCancel };
    // "TolvikLink Output" (layers preselected).
    virtual Output AskOutput(const String& hostName);

    enum class Replace { kTerminate, kPreserve, kCancel };
    // "TolvikLink" before New or Open (preserve preselected).
    virtual Replace AskReplace(const String& hostName);

    // The global map dialog in link mode ("Collapse Layers" disabled). On OK
    // it has written the file or files and gives the target (a layer index
    // or kModelUVTarget) and the written names; false on Cancel.
    virtual bool RunMapDialog(const LinkMapOptions& options, int32_t& target, std::vector<String>& files);

    // After a successful zap: the application hidden; then, with the project
    // closed, the main window destroyed, which ends the program.
    virtual void HideApplication();
    virtual void EndProgram();
};

// Installs the dialogs (null: every dialog cancelled). Not owned.
void SetLinkUI(LinkUI* ui);
LinkUI& TheLinkUI();

// The target of the model's own coordinates (as the global map's).
constexpr int32_t kLinkModelTarget = -1;

// What the current pending link could receive now.
bool LinkCanTakeLayers();
bool LinkCanTakeMap();
// The Zap command's menu state: enabled only with a pending link and
// something it can take.
bool ZapEnabled();

// The Zap command: the save-modified question, the output choice, the
// transfer. True when the transfer succeeded (the project is then closed and
// the program ending); false leaves everything, the link still pending.
bool ZapCommand();

// One record per layer in the layers panel's order that can be mapped and
// has a texture image (hidden layers included). The records point into the
// project and live while it is unchanged. Throws std::bad_alloc.
void BuildLinkLayers(std::vector<LinkLayerData>& records);

// The two transfers. Failures (1069 when memory or coordinates are short)
// leave the link pending.
bool ZapLayers();
bool ZapMap(int32_t target, const std::vector<String>& files);

// "&Close Project" with a link: the terminate question when a link is
// pending, the save-modified question, EndLink(1). False when the user
// cancelled; the caller then keeps the project.
bool CloseProjectQuestions();

// "&New Project" / "&Open Project..." while a project is open: the link's
// question (keep the model or end the link), the save-modified question.
// False when cancelled. keep tells the caller the model stays (keepModel is
// set for the opening).
bool ReplaceProjectQuestions(bool& keep);
// After the opening (isNew: a new project rather than a file): keepModel is
// cleared; a failed opening with the kept model clears the project and ends
// the link; a new project on the kept model starts with fresh face sets.
void AfterReplaceProject(bool keep, bool isNew, bool succeeded);

// Both together, for callers without a window of their own.
bool NewProjectCommand();
bool OpenProjectCommand(const String& path);
