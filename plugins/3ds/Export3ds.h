#pragma once

// Export of the project's model with its layers as a 3DS file: one mesh object
// and one keyframer node per node of the model's hierarchy, one material per
// textured layer, texture coordinates from each face's layer.
//
// Before anything is written the model is checked against the format's
// 16-bit limits - also after every vertex has been split by the distinct
// (u, v) pairs it takes - and the user is asked whether to go on when layers
// overlap (3DS has one texture per face). Refusals and questions go through
// ShowDialogBox; the export then returns without touching the target.
//
// The file is built in memory and replaces the target atomically, so a failed
// export never leaves a partial file nor destroys the previous one. Failures
// throw FException: kOutOfMemory when memory runs out, kUnknownError when
// lib3ds fails, and whatever writing the file raises.
//
// The root of a hierarchy is exported as a node only when it carries a name,
// faces or a transform; the importer makes a plain root above the file's top
// nodes, so a model read from a 3DS file goes back with the same top nodes.
// Faces no node owns go out as one more top node.

#include <cstddef>
#include <string>
#include <vector>

#include "plugin/PluginInterface.h"

void ExportModel3ds(const ModelExportInfo& info);

// Cuts name to maxLen bytes (never inside a UTF-8 sequence) and makes it
// differ, case-insensitively in the user's locale, from every name in taken:
// on the first collision "00" is appended while the name is at most
// maxLen - 2 bytes long (else its end is overwritten), then the counter 01,
// 02, ... (three digits above 99) replaces its last characters.
std::string UniqueName3ds(const std::string& name, size_t maxLen, const std::vector<std::string>& taken);

// The name a 3DS file uses for an image file: the file's own name without
// folders when it exists, else that name with its stem cut to 8 characters and
// its extension to 3.
std::string MapName3ds(const std::string& path);
