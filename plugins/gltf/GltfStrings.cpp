/*
 * Turns numeric text identifiers into the plug-in's user-facing strings and fills in their
 * placeholders. A lookup scans one constant table, and the formatter takes its template from that
 * lookup, then copies it character by character while splicing in the caller's arguments. The
 * table is the only shared state and is never written, so calls do not affect one another and may
 * come in any order. Placeholders are matched by position alone, so the wording of a text and the
 * argument order at its call sites have to change together.
 */
#include "plugins/gltf/GltfStrings.h"

namespace gltfplug {

namespace {

// The text points to a string literal, which lives as long as the program, so pointers handed out
// by the lookup need no copy and must not be freed.
struct Entry {
    uint16_t id;
    const char* text;
};

// Entry order carries no meaning, but if an identifier appeared twice the first entry would win.
// An identifier added to the enum without a row here still compiles and yields an empty text. Only
// %s is recognised, so numbers must arrive already converted to strings; a %d would be shown
// literally.
constexpr Entry kTable[] = {
    {kStrFilterName, "glTF 2.0 Files"},
    {kStrFilePattern, "*.gltf;*.glb"},
    {kStrImportCaption, "glTF Import"},
    {kStrNoMesh, "The glTF file does not contain any triangle mesh in its scene, so nothing could be read."},
    {kStrNoMemory,
     "The glTF file could not be read because not enough memory is available. Close some applications and "
     "try again."},
    {kStrInvalid, "The glTF file could not be read because it is invalid or corrupt:\n\n%s"},
    {kStrDraco,
     "The glTF file could not be read because its meshes are compressed with Draco "
     "(KHR_draco_mesh_compression), which this importer does not read. Export the model again without "
     "mesh compression."},
    {kStrWarnings, "The glTF file was read, with these remarks:\n\n%s"},
    {kStrRequiredExtension,
     "The glTF file could not be read because it requires the extension %s, which this importer does not "
     "support."},
    {kStrExportCaption, "glTF Export"},
    {kStrBlended,
     "The glTF exporter writes one texture per face and does not blend layers. Overlapping blended layers "
     "will not export correctly. You can generate a blended map or a patchwork (in the Action menu) to "
     "correct this problem. Do you wish to continue anyway?"},
    {kStrTexturesLeftOut, "The model was exported, but these textures were left out:\n\n%s"},
    {kStrDefaultMaterial, "default"},
    {kStrMaterial, "Material"},
    {kStrBadGlbHeader, "The binary glTF header is damaged: %s."},
    {kStrBadGlbChunk, "The chunks of the binary glTF file do not fit in the file: %s."},
    {kStrJsonTooLarge, "Its JSON part is %s bytes long; at most %s bytes are read."},
    {kStrJsonTooDeep, "Its JSON nests more than %s levels deep."},
    {kStrParser, "%s"},
    {kStrUriOutside, "The URI \"%s\" points outside the model's folder, which is never read."},
    {kStrUriExternal, "The URI \"%s\" names an external resource, which is never fetched."},
    {kStrUriNotRegular, "The URI \"%s\" does not name a regular file."},
    {kStrUriTooLarge, "The file \"%s\" named by a URI is larger than %s bytes."},
    {kStrUriMissing, "The file \"%s\" named by a URI does not exist."},
    {kStrNodeIndex, "Node %s names the child %s, which does not exist."},
    {kStrNodeTwoParents, "Node %s has more than one parent."},
    {kStrNodeCycle, "The node tree has a cycle through node %s."},
    {kStrNodeDepth, "The node tree is more than %s levels deep."},
    {kStrBadTransform, "Node %s has an invalid transform."},
    {kStrAccessorIndex, "Accessor %s does not exist."},
    {kStrAccessorBounds, "Accessor %s reaches past the end of its buffer view or buffer."},
    {kStrAccessorType, "Accessor %s has a type or component type that %s cannot have."},
    {kStrIndexRange, "Mesh %s refers to vertex %s, but has only %s vertices."},
    {kStrNonFinite, "Mesh %s has a vertex position that is not a finite number."},
    {kStrSparseBounds, "The sparse part of accessor %s is out of range."},
    {kStrTooLarge, "The model has more than %s vertices or faces."},
    {kStrMeshIndex, "Node %s refers to mesh %s, which does not exist."},
    {kStrSceneIndex, "The scene %s does not exist or names a node that does not exist."},
    {kStrAttributeCount, "An attribute of mesh %s has a different count than its positions."},
    {kStrWarnPointsLines, "Primitives drawn as points or lines were skipped; only triangles are read."},
    {kStrWarnImageWrite,
     "The embedded image of material \"%s\" could not be written beside the model as \"%s\": %s. Its layer "
     "gets no texture."},
    {kStrWarnImageTooLarge,
     "The image of material \"%s\" is %s pixels, more than the image readers take. Its layer gets no "
     "texture."},
    {kStrWarnImageRefused, "The image of material \"%s\" was not used: %s Its layer gets no texture."},
    {kStrWarnImageUnknown,
     "The embedded image of material \"%s\" is neither PNG nor JPEG nor WebP. Its layer gets no texture."},
    {kStrWarnTexCoord,
     "The texture of material \"%s\" uses a second set of texture coordinates; the layer uses the first."},
    {kStrTextureMissing, "\"%s\" (layer \"%s\"): %s"},
    {kStrTextureNotPngJpeg, "\"%s\" (layer \"%s\"): glTF takes only PNG and JPEG images"},
};

}  // namespace

const char* GltfText(uint16_t id) {
    for (const Entry& e : kTable) {
        if (e.id == id) return e.text;
    }
    // An empty string instead of null lets FormatGltfText dereference the result without a check;
    // its loop then ends at once and returns an empty string.
    return "";
}

// For example, kStrIndexRange with the arguments 2, 9 and 8 gives "Mesh 2 refers to vertex 9, but
// has only 8 vertices." Arguments beyond the last placeholder are ignored.
std::string FormatGltfText(uint16_t id, const std::vector<std::string>& args) {
    std::string out;
    size_t next = 0;
    // The loop walks the template, not the growing output, so a %s inside an argument, such as a
    // file name or a parser message, is copied as it stands and consumes no further argument.
    for (const char* p = GltfText(id); *p != '\0'; ++p) {
        // Reading p[1] stays within the string because p[0] is not the terminator. A percent sign
        // without a following s is copied unchanged, and %% stays two characters.
        if (p[0] == '%' && p[1] == 's') {
            if (next < args.size()) out += args[next];
            ++next;
            // Steps onto the s; the loop's own increment then moves past it.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace gltfplug
