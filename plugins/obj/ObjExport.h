#pragma once

// Export of the project's model as a Wavefront object file.
//
// Each layer becomes a material: every face is written under the material of
// the last layer that affects it (faces of no layer under "default"), with the
// layer's texture coordinates of those faces as "vt" lines. Each node of the
// model's tree that owns faces becomes one group, written as
//   # begin mesh "name"      comment
//   g name                   group
//   v ... / vn ...           its positions and (unless computed) normals
//   # use material "layer"   per material used by the node's faces:
//   usemtl Layer_name        sanitised, unique material name
//   vt ...                   the texture coordinates those faces use
//   f p/t/n ...              the faces
//   g                        end of the group
// Lines end with a line feed; numbers have six digits after the point. No
// material library is written.
//
// When two layers share a face, the user is asked first whether to go on
// (blended layers cannot be exported); declining writes nothing. The file is
// replaced atomically: until the whole file is written the old one stays.
// File errors and exhausted memory are thrown as FException.

#include <cstdint>
#include <string>
#include <vector>

struct ModelExportInfo;

namespace quillo {

void ExportObj(const ModelExportInfo& info);

// The material names of the layers given by the face materials: entry 0 is
// "default", entry i (1-based) the name of layer i - 1 when used[i] is set,
// else empty. Names keep ASCII letters and digits (every other character
// becomes "_") and are made unique without regard to case by appending two
// digits (from 100 on the digits also take the place of the name's last
// characters). Entry 0 takes part only when used[0] is set (some face has no
// layer), so a layer named "default" keeps its name otherwise.
std::vector<std::string> MaterialNames(const std::vector<std::string>& layerNames,
                                       const std::vector<bool>& used);

}  // namespace quillo
