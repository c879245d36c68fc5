/*
 * Answers the questions of menus and palette buttons about gizmo commands from one text table and
 * one enabling rule, and runs the commands. An ID counts as a gizmo command when the table lists
 * it, so a new command needs a row there as well as a case in the rule. Execution checks the
 * table, then the rule, and only then opens an undo group, calls the gizmo and closes the group
 * under the command's name. What the rule needs from outside the gizmo comes in through the
 * context, which is a snapshot and should be taken afresh for each query.
 */
#include "mapping/GizmoCommands.h"

#include "project/Project.h"
#include "project/ProjectStrings.h"
#include "project/UndoManager.h"

namespace {

struct CommandText {
    uint32_t cmd;
    const char* name;
    const char* description;
};

constexpr CommandText kTexts[] = {
    {kCmdPlanarProjection, "Planar Projection", "Change projection type to planar"},
    {kCmdFlashlightProjection, "Flashlight Projection", "Change projection type to flashlight"},
    {kCmdCylindricalProjection, "Cylindrical Projection", "Change projection type to cylindrical"},
    {kCmdSphericalProjection, "Spherical Projection", "Change projection type to spherical"},
    {kCmdShrinkWrapProjection, "Shrink Wrap Projection", "Change projection type to shrink wrap"},
    {kCmdImplicitProjection, "Implicit Projection", "Change projection type to implicit"},
    {kCmdCustomUVProjection, "Custom UV Projection", "Change projection type to custom UV"},
    {kCmdViewAlign, "View Align", "Align gizmo to current view"},
    {kCmdFitToObject, "Fit to Object", "Fit gizmo to object"},
    {kCmdFitToObjectSelected, "Fit Selected", "Fit gizmo to selected faces of object"},
};

// A linear search over ten rows. The pointer leads into the constant table, so it and the texts
// stay valid for the whole run.
const CommandText* FindText(uint32_t cmd) {
    for (const CommandText& t : kTexts)
        if (t.cmd == cmd) return &t;
    return nullptr;
}

}  // namespace

GizmoCommandContext CurrentGizmoCommandContext(const Matrix3* modelViewCamera) {
    const Project& project = TheProject();
    GizmoCommandContext context;
    context.modelLoaded = project.HasModel();
    context.modelHasUVs = project.HasModel() && project.modelUVs != nullptr;
    context.modelViewCamera = modelViewCamera;
    return context;
}

bool IsGizmoCommand(uint32_t cmd) {
    return FindText(cmd) != nullptr;
}

bool IsGizmoCommandEnabled(const Gizmo& gizmo, uint32_t cmd, const GizmoCommandContext& context) {
    switch (cmd) {
        case kCmdPlanarProjection:
        case kCmdFlashlightProjection:
        case kCmdCylindricalProjection:
        case kCmdSphericalProjection:
        case kCmdShrinkWrapProjection:
            return context.modelLoaded;
        case kCmdImplicitProjection:
            return context.modelLoaded && context.modelHasUVs;
        case kCmdCustomUVProjection:
            return context.modelLoaded && gizmo.type == CustomUV;
        case kCmdViewAlign:
        case kCmdFitToObject:
        case kCmdFitToObjectSelected:
            // A true result here also guarantees the camera that ExecuteGizmoCommand dereferences
            // for View Align; loosening the null test would break that call.
            return context.modelViewCamera != nullptr && gizmo.type != Implicit && gizmo.type != CustomUV;
        default:
            return false;
    }
}

bool IsGizmoCommandChecked(const Gizmo& gizmo, uint32_t cmd) {
    ProjectionType type;
    // The output variable starts uninitialised, so it may be compared only after the lookup has
    // succeeded; the order of the two operands matters.
    return ProjectionTypeOfCommand(cmd, type) && type == gizmo.type;
}

bool ExecuteGizmoCommand(Gizmo& gizmo, uint32_t cmd, const GizmoCommandContext& context) {
    if (!IsGizmoCommand(cmd)) return false;
    // A refused command still returns true, because the ID belongs here and must not fall through
    // to the caller's default handling. Custom UV needs its own test: the rule calls it enabled
    // while the gizmo is custom UV, yet SetType must not receive that type.
    if (cmd == kCmdCustomUVProjection || !IsGizmoCommandEnabled(gizmo, cmd, context)) return true;
    UndoManager& undo = TheUndoManager();
    Project& project = TheProject();
    // From here each path must reach exactly one End, which is why the refusals come before it.
    undo.Begin();
    ProjectionType type;
    if (ProjectionTypeOfCommand(cmd, type)) {
        const bool changed = gizmo.SetType(type);
        undo.End(ProjectStr::kUndoGizmoType);
        if (changed) project.modified = 1;
        return true;
    }
    switch (cmd) {
        case kCmdViewAlign:
            gizmo.ViewAlign(*context.modelViewCamera);
            undo.End(ProjectStr::kUndoViewAlign);
            break;
        case kCmdFitToObject:
            gizmo.Fit(false);
            undo.End(ProjectStr::kUndoFitToObject);
            break;
        // By elimination this is Fit Selected: the rule has refused unknown IDs and the type
        // commands have returned above.
        default:
            gizmo.Fit(true);
            undo.End(ProjectStr::kUndoFitToObjectSelected);
            break;
    }
    project.modified = 1;
    return true;
}

const char* GizmoCommandName(uint32_t cmd) {
    const CommandText* t = FindText(cmd);
    return t != nullptr ? t->name : nullptr;
}

const char* GizmoCommandDescription(uint32_t cmd) {
    const CommandText* t = FindText(cmd);
    return t != nullptr ? t->description : nullptr;
}

int GizmoImageIndex(const Gizmo& gizmo, uint32_t numIds, const uint32_t* ids, int shownIndex) {
    if (numIds == 0 || ids[0] < kCmdPlanarProjection || ids[0] > kCmdCustomUVProjection) return -1;
    const uint32_t current = CommandOfProjectionType(gizmo.type);
    // With ids planar, flashlight, cylindrical and a cylindrical gizmo the match is at 2: the
    // result is 2 when another button shows, and -1 when shownIndex is 2 already.
    for (uint32_t i = 0; i < numIds; ++i)
        if (ids[i] == current) return static_cast<int>(i) == shownIndex ? -1 : static_cast<int>(i);
    return -1;
}
