/*
 * Tells whether a path about to be written names a file the project reads, and words the message
 * when it does. FindOutputClash resolves the output once into a Candidate, tries the project's
 * inputs against it in a fixed order and keeps the first match. CheckOutputFile turns a match into
 * a dialog and a false result.
 */
#include "project/OutputCheck.h"

#include <sys/stat.h>

#include <string>

#include "app/AddedIds.h"
#include "kernel/DisplayText.h"
#include "kernel/LinkChain.h"
#include "kernel/MessageFormat.h"
#include "plugin/HostServices.h"
#include "project/LayerInfo.h"
#include "project/Project.h"
#include "project/ProjectStrings.h"
#include "project/TextureImage.h"

namespace {

// stat follows symbolic links, so info describes the file at the end of them. On false, for an
// empty path or a failed stat, info must not be used.
bool Identity(const String& path, struct stat& info) {
    return !path.IsEmpty() && ::stat(path.CStr(), &info) == 0;
}

// Compares one input with the output whose identity (when it exists) and
// canonical form were taken once.
struct Candidate {
    explicit Candidate(const String& path)
        : exists(Identity(path, info)),
          canonical(path.IsEmpty() ? std::string() : CanonicalTarget(path.CStr())) {}

    bool Names(const String& input) const {
        if (input.IsEmpty() || canonical.empty()) return false;
        struct stat other {};
        // When both files exist, device and inode alone decide, so two hard links with different
        // names match. If either is missing, the canonical paths are compared instead.
        if (exists && Identity(input, other))
            return info.st_dev == other.st_dev && info.st_ino == other.st_ino;
        return CanonicalTarget(input.CStr()) == canonical;
    }

    // Must stay declared before exists: members are initialised in this order, and exists fills
    // info through Identity. Declared later, info would be zeroed again after the stat.
    struct stat info {};
    bool exists;
    std::string canonical;
};

}  // namespace

bool SameFile(const String& a, const String& b) {
    return !b.IsEmpty() && Candidate(a).Names(b);
}

OutputClash FindOutputClash(const Project& project, const String& output) {
    OutputClash clash;
    const Candidate candidate(output);
    // Does nothing once a clash is recorded, so the earliest input wins: a file that is the
    // texture of layers 0 and 3 is reported for layer 0.
    auto check = [&](ProjectInput kind, uint32_t layer, const String& input) {
        if (clash || !candidate.Names(input)) return;
        clash.input = kind;
        clash.layer = layer;
        clash.inputPath = input;
    };
    check(ProjectInput::kProjectFile, LayerObserver::kNoLayer, project.projectPath);
    if (project.HasModel()) check(ProjectInput::kModel, LayerObserver::kNoLayer, project.modelFileName);
    for (uint32_t i = 0; i < project.NumLayers() && !clash; ++i) {
        const TextureImage* texture = project.Layer(i).texture;
        if (texture != nullptr) check(ProjectInput::kTexture, i, texture->fileName);
        // The separate alpha image counts whatever the alpha source shows:
        // the layer still holds it.
        const LayerInfo* info = project.FindLayerInfo(i);
        // An alpha image with an empty file name cannot clash, since Names rejects empty input.
        if (info != nullptr && info->alphaImage != nullptr)
            check(ProjectInput::kAlpha, i, info->alphaImage->fileName);
    }
    return clash;
}

String OutputClashCaption() {
    return LoadProjectString(AddedIds::kOutputIsInputCaption, "Output Is an Input");
}

String OutputClashText(const Project& project, const OutputClash& clash, const String& output) {
    // Stays empty when no layer info is found; only the texture and alpha cases use it.
    std::string layerName;
    if (const LayerInfo* info = project.FindLayerInfo(clash.layer))
        layerName = EscapeForDisplay(info->name.CStr());
    std::string what;
    switch (clash.input) {
        case ProjectInput::kProjectFile:
            what = LoadProjectString(AddedIds::kInputProjectFile, "this project's own file").CStr();
            break;
        case ProjectInput::kModel:
            what = LoadProjectString(AddedIds::kInputModel, "the model this project uses").CStr();
            break;
        case ProjectInput::kTexture:
            what = FormatMessageText(
                LoadProjectString(AddedIds::kInputTexture, "the texture of layer \"%1\"").CStr(),
                {layerName});
            break;
        case ProjectInput::kAlpha:
            what = FormatMessageText(
                LoadProjectString(AddedIds::kInputAlpha, "the alpha file of layer \"%1\"").CStr(),
                {layerName});
            break;
        case ProjectInput::kNone:
            return String();
    }
    // %1 is the output as given, %2 the phrase chosen above and %3 the input's path as the project
    // holds it, which may be spelled differently from %1.
    const std::string text = FormatMessageText(
        LoadProjectString(
            AddedIds::kOutputIsInput,
            "The file \"%1\" is %2 (\"%3\"). Writing it would replace that file; choose another "
            "output file.")
            .CStr(),
        {EscapeForDisplay(output.CStr()), what, EscapeForDisplay(clash.inputPath.CStr())});
    return String(text.c_str());
}

bool CheckOutputFile(const Project& project, const String& output) {
    const OutputClash clash = FindOutputClash(project, output);
    if (!clash) return true;
    ShowDialogBox(OutputClashText(project, clash, output), OutputClashCaption(), kDlgOK | kDlgIconStop);
    return false;
}
