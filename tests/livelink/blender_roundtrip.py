# Run by blender-roundtrip.sh:
#   blender -b --factory-startup --python blender_roundtrip.py -- REPO OVLINKHOST WORKDIR
# A UV-mapped cube goes to the windowless program through the add-on; the
# program's script adds two planar layers (opacity, alpha image) of an image
# made here and zaps the layers, then (second send) a global map. The
# material, images and UV values are checked against the planar projection.
# A plane beside the cube goes with the layers, so the two meshes' face runs
# are checked too. Then a truncated request, and a partial tiled layer
# applied directly.
import json
import os
import sys

import bpy
import numpy as np

repo, host, work = sys.argv[sys.argv.index("--") + 1:][:3]
sys.path.insert(0, os.path.join(repo, "blender"))
import orvana_link  # noqa: E402

orvana_link.register()
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("CHECK FAILED:", what)


def tree_nodes(obj, kind):
    return [n for n in obj.active_material.node_tree.nodes if n.bl_idname == kind]


def send(script_lines, objects):
    script = os.path.join(work, "host.script")
    with open(script, "w") as f:
        f.write("\n".join(script_lines) + "\n")
    os.environ["ORVANA_PRO_PROGRAM"] = "%s --script %s --answer no" % (host, script)
    bpy.ops.object.select_all(action="DESELECT")
    for obj in objects:
        obj.select_set(True)
    bpy.context.view_layer.objects.active = objects[0]
    assert bpy.ops.object.send_to_orvana() in ({"FINISHED"}, {"CANCELLED"})
    # The program the add-on started ends after the transfer; its status
    # says whether every line of its script succeeded.
    process = orvana_link.last_conversation.process
    check(process is not None and process.wait(30) == 0, "the program ran its script and ended")
    return orvana_link.last_outcome


# The scene: one cube with its UV map, moved and scaled.
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.mesh.primitive_cube_add(size=2.0, location=(1.0, 2.0, 3.0), scale=(1.5, 1.5, 1.5))
cube = bpy.context.active_object
cube.name = "Crate"
# A second mesh beside it: the two travel as one model of two runs of faces.
bpy.ops.mesh.primitive_plane_add(size=1.0, location=(-2.0, 0.5, 1.0))
plank = bpy.context.active_object
plank.name = "Plank"
bpy.context.view_layer.update()
original_uvs = np.empty(len(cube.data.loops) * 2, dtype=np.float32)
cube.data.uv_layers.active.data.foreach_get("uv", original_uvs)

# The layer's image: a 64 x 64 gradient PNG.
image = bpy.data.images.new("gradient", 64, 64)
px = np.zeros((64, 64, 4), dtype=np.float32)
px[..., 0] = np.linspace(0, 1, 64)[None, :]
px[..., 1] = np.linspace(0, 1, 64)[:, None]
px[..., 3] = 1.0
image.pixels.foreach_set(px.reshape(-1))
png = os.path.join(work, "gradient.png")
image.filepath_raw = png
image.file_format = "PNG"
image.save()

# A grey alpha image for the second layer.
mask_image = bpy.data.images.new("mask", 64, 64)
grey = np.full((64, 64, 4), 0.5, dtype=np.float32)
grey[..., 3] = 1.0
mask_image.pixels.foreach_set(grey.reshape(-1))
mask_png = os.path.join(work, "mask.png")
mask_image.filepath_raw = mask_png
mask_image.file_format = "PNG"
mask_image.save()

# 1. Two layers of the same image over both meshes: the lower at 40 %
# opacity, the upper with the grey alpha image.
ok, message, warnings = send(["wait-model", "layer %s planar" % png, "opacity 40", "layer %s planar" % png,
                              "alpha %s" % mask_png, "zap"], [cube, plank])
check(ok, "layers came back: %s %s" % (message, warnings))
if ok:
    mesh = cube.data
    check(cube.active_material is not None and cube.active_material.name == "Orvana Crate", "layer material")
    check(mesh.uv_layers.active.name == "UVMap", "the active UV map stays")
    layer_maps = [uv for uv in mesh.uv_layers if uv.name.startswith("Orvana ")]
    check(len(layer_maps) == 2, "one UV map per layer, got %s" % [uv.name for uv in mesh.uv_layers])
    files = sorted(os.path.realpath(bpy.path.abspath(n.image.filepath)) for n in tree_nodes(cube, "ShaderNodeTexImage"))
    check(files == sorted([os.path.realpath(png)] * 2 + [os.path.realpath(mask_png)]),
          "image nodes for both layers and the alpha image: %s" % files)
    check(all(tuple(n.image.size) == (64, 64) for n in tree_nodes(cube, "ShaderNodeTexImage")), "the images load")
    # Three image nodes on two UV maps: the alpha image shares its layer's.
    reads = [n.uv_map for n in tree_nodes(cube, "ShaderNodeUVMap")]
    check(sorted(reads.count(uv.name) for uv in layer_maps) == [1, 2] and len(reads) == 3,
          "each image node reads its layer's UV map: %s" % reads)

    # The blend chain, from the colour back down, in the program's blending
    # order (its layer list, newest first, is drawn from the first entry up):
    # the 40 % layer (added first) over the alpha layer over the grey base.
    bsdf = tree_nodes(cube, "ShaderNodeBsdfPrincipled")[0]
    upper = bsdf.inputs["Base Color"].links[0].from_node
    lower = upper.inputs["Color1"].links[0].from_node if upper.inputs["Color1"].is_linked else None
    check(upper.bl_idname == "ShaderNodeMixRGB" and lower is not None and lower.bl_idname == "ShaderNodeMixRGB",
          "two mixes in layer order")
    if lower is not None:
        check(lower.inputs["Color1"].links[0].from_node.bl_idname == "ShaderNodeRGB", "the lowest mix is over the base")
        upper_fac = upper.inputs["Fac"].links[0].from_node
        check(abs(upper_fac.inputs[0].default_value - 0.4) < 1e-6 and not upper_fac.inputs[1].is_linked,
              "the upper layer's factor is its opacity alone")
        lower_fac = lower.inputs["Fac"].links[0].from_node
        alpha_node = lower_fac.inputs[1].links[0].from_node if lower_fac.inputs[1].is_linked else None
        check(alpha_node is not None and alpha_node.image is not None and
              os.path.realpath(bpy.path.abspath(alpha_node.image.filepath)) == os.path.realpath(mask_png),
              "the lower layer's factor comes from its alpha image")
        check(abs(lower_fac.inputs[0].default_value - 1.0) < 1e-6, "the lower layer is fully opaque")

    check(plank.active_material is not None and plank.active_material.name == "Orvana Plank", "second material")

    # A planar projection: every corner's UV, on both meshes, is one affine
    # function of its world position, and the fitted gizmo spans the model
    # with a 2% margin.
    uvs, world = [], []
    for obj in (cube, plank):
        part = np.empty(len(obj.data.loops) * 2, dtype=np.float32)
        obj.data.uv_layers[layer_maps[0].name].data.foreach_get("uv", part)
        uvs.append(part.reshape(-1, 2))
        world += [list(obj.matrix_world @ obj.data.vertices[l.vertex_index].co) for l in obj.data.loops]
    uvs = np.vstack(uvs)
    world = np.array(world)
    a = np.hstack([world, np.ones((len(world), 1))])
    coef, *_ = np.linalg.lstsq(a, uvs, rcond=None)
    residual = np.abs(a @ coef - uvs).max()
    check(residual < 1e-4, "UVs are a planar projection of the positions (residual %g)" % residual)
    for axis in range(2):
        lo, hi = uvs[:, axis].min(), uvs[:, axis].max()
        check(abs((lo + hi) / 2 - 0.5) < 2e-3 and abs((hi - lo) - 1 / 1.02) < 2e-3,
              "the fitted projection spans the model on axis %d: %g..%g" % (axis, lo, hi))
    check(not os.path.exists(os.path.dirname(orvana_link.last_request or "/nonexistent")),
          "the request folder is removed")

# 2. A global map on the cube's own UVs.
map_file = os.path.join(work, "map.png")
ok, message, warnings = send(["wait-model", "layer %s planar" % png, "output map", "map %s 64 64" % map_file,
                              "zap"], [cube])
check(ok, "the map came back: %s %s" % (message, warnings))
if ok:
    images = [n.image for n in tree_nodes(cube, "ShaderNodeTexImage")]
    check(len(images) == 1 and os.path.realpath(bpy.path.abspath(images[0].filepath)) == os.path.realpath(map_file),
          "the material shows the map")
    check(images and tuple(images[0].size) == (64, 64), "the map loads at its size")
    pixels = np.empty(64 * 64 * 4, dtype=np.float32)
    images[0].pixels.foreach_get(pixels)
    check(pixels.reshape(-1, 4)[:, :3].std() > 0.05, "the map holds the layer's picture")
    uv_nodes = tree_nodes(cube, "ShaderNodeUVMap")
    check(uv_nodes and uv_nodes[0].uv_map == "UVMap", "the map is read through the cube's own UV map")
    now = np.empty(len(cube.data.loops) * 2, dtype=np.float32)
    cube.data.uv_layers["UVMap"].data.foreach_get("uv", now)
    check(np.array_equal(now, original_uvs), "the cube's own UVs are unchanged")

# 2b. One map per mesh for the cube and the plane (Multi-GMG).
ok, message, warnings = send(["wait-model", "layer %s planar" % png, "output map",
                              "map %s 32 32 multi" % os.path.join(work, "multi.png"), "zap"], [cube, plank])
check(ok, "the maps came back: %s %s" % (message, warnings))
if ok:
    shown = [os.path.basename(bpy.path.abspath(n.image.filepath))
             for obj in (cube, plank) for n in tree_nodes(obj, "ShaderNodeTexImage")]
    check(len(shown) == 2 and shown[0] != shown[1] and all(name.startswith("multi") for name in shown),
          "each mesh shows its own map: %s" % shown)

# 3. A request the program cannot read is refused and reported.
bad = orvana_link.request.write_request([cube])[0]
with open(bad, "r+b") as f:
    f.truncate(40)
conversation = orvana_link.channel.Conversation(bad)
os.environ["ORVANA_PRO_PROGRAM"] = host
conversation.wait(30)
check(conversation.outcome[0] == "negative", "a truncated request gets a negative answer: %s" % (conversation.outcome,))
reason = orvana_link.result.read_error_text(bad)
check("request file" in reason and "shorter" in reason, "the reason is left beside the request: %r" % reason)
orvana_link.result.remove_request(bad)
if conversation.process is not None:
    conversation.process.wait(10)

# 4. A result the program would send for a layer on part of the cube, tiled:
# built here and applied directly, so the face attribute and the tiling are
# checked in Blender itself.
folder = os.path.join(work, "partial")
os.mkdir(folder, 0o700)
partial_request = os.path.join(folder, "request.ovbr")
cube.data.calc_loop_triangles()
tris = len(cube.data.loop_triangles)
polys = np.empty(tris, dtype=np.int64)
cube.data.loop_triangles.foreach_get("polygon_index", polys)
affected = (polys == polys[0]).astype(np.uint8)  # the triangles of one quad
corner_uvs = np.tile(np.array([0, 0, 2, 0, 0, 2], dtype="<f4"), tris)
with open(os.path.join(folder, "request.result.bin"), "wb") as f:
    f.write(corner_uvs.tobytes() + affected.tobytes())
with open(os.path.join(folder, "request.result.json"), "w") as f:
    json.dump({"format": "orvana-blender-result", "version": 1, "data": "request.result.bin", "faces": tris,
               "meshes": [{"name": "Crate", "uvMap": "UVMap", "firstFace": 0, "faceCount": tris}],
               "kind": "layers",
               "layers": [{"name": "Patch", "texture": png, "alpha": "", "opacity": 1, "tileU": True,
                           "tileV": True, "uv": {"offset": 0, "faces": tris},
                           "mask": {"offset": corner_uvs.nbytes, "faces": tris}}]}, f)
warnings = orvana_link.result.apply_result(bpy, orvana_link.result.read_manifest(partial_request))
check(warnings == [], "the partial layer applies: %s" % warnings)
attr = cube.data.attributes.get("orvana_faces_0")
check(attr is not None and attr.domain == "FACE", "the affected faces become a face attribute")
if attr is not None:
    values = np.empty(len(cube.data.polygons), dtype=np.float32)
    attr.data.foreach_get("value", values)
    expected = np.zeros(len(cube.data.polygons), dtype=np.float32)
    expected[polys[0]] = 1
    check(np.array_equal(values, expected), "1 on the affected quad only: %s" % values)
attr_nodes = tree_nodes(cube, "ShaderNodeAttribute")
check(len(attr_nodes) == 1 and attr_nodes[0].attribute_name == "orvana_faces_0", "the factor reads the attribute")
check([n.extension for n in tree_nodes(cube, "ShaderNodeTexImage")] == ["REPEAT"], "a tiled layer repeats")

if failures:
    print("blender round trip: %d check(s) failed" % len(failures))
    sys.exit(1)
print("blender round trip passed")
sys.exit(0)
