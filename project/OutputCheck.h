#pragma once

// Whether a file the program is about to write is one of the files the open
// project reads: the project file itself, its model, or a layer's texture or
// separate alpha image. Every output (a global map and each file of a
// Multi-GMG set, a patchwork map saved to file, an exported model) is checked
// before anything is written, so that an output can never replace an input.
//
// Two paths name the same file when both exist and have the same device and
// inode (which sees through symbolic links, hard links and relative paths);
// otherwise when their resolved absolute forms are equal (the whole link
// chain followed, dangling or not, and the folder's links, "." and ".."
// resolved).
//
//   const OutputClash clash = FindOutputClash(TheProject(), output);
//   if (clash) { ShowDialogBox(OutputClashText(TheProject(), clash, output), ...); return false; }

#include <cstdint>

#include "kernel/String.h"
#include "project/LayerObserver.h"

class Project;

// Which input an output names.
enum class ProjectInput : uint8_t {
    kNone,
    kProjectFile,  // the project file (Project::projectPath)
    kModel,        // the model file (Project::modelFileName)
    kTexture,      // a layer's texture
    kAlpha,        // a layer's separate alpha image
};

struct OutputClash {
    ProjectInput input = ProjectInput::kNone;
    uint32_t layer = LayerObserver::kNoLayer;  // the layer index, for a texture or an alpha image
    String inputPath;                          // the input as the project names it
    explicit operator bool() const { return input != ProjectInput::kNone; }
};

// Whether the two paths name the same file (see above). Relative paths are
// taken against the working folder; empty paths name nothing.
bool SameFile(const String& a, const String& b);

// The first of the project's inputs that output names, in the order project
// file, model, then by layer index texture and alpha image; kNone when the
// output names none of them.
OutputClash FindOutputClash(const Project& project, const String& output);

// The message for a clash: "The file "out.png" is the texture of layer
// "Wood" ("/maps/wood.png"). Writing it would replace that file; choose
// another output file." Paths and names are shown escaped and never cut.
String OutputClashText(const Project& project, const OutputClash& clash, const String& output);
// "Output Is an Input".
String OutputClashCaption();

// Checks output and, when it names an input, shows the message (an error
// with an OK button) and returns false; true when output may be written.
bool CheckOutputFile(const Project& project, const String& output);
