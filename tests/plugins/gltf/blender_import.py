# Run by the glTF client test:
#   blender -b --factory-startup --python blender_import.py -- IN.glb
# Imports the file with Blender's glTF importer and prints one line
# "RESULT {...}" with every mesh object: its polygon count, its UV layers and
# the images its materials' node trees use (name, width, height).
import json
import sys

import numpy

# Blender 3.4's glTF importer still uses numpy.bool, which numpy 1.24 removed.
numpy.bool = bool

import bpy

path = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=path)

meshes = []
for obj in bpy.context.scene.objects:
    if obj.type != "MESH":
        continue
    images = []
    for slot in obj.material_slots:
        if slot.material is None or not slot.material.use_nodes:
            continue
        for node in slot.material.node_tree.nodes:
            if node.type == "TEX_IMAGE" and node.image is not None:
                images.append([node.image.name, node.image.size[0], node.image.size[1]])
    meshes.append({
        "name": obj.name,
        "parent": obj.parent.name if obj.parent else "",
        "polygons": len(obj.data.polygons),
        "uv_layers": len(obj.data.uv_layers),
        "images": images,
    })
print("RESULT " + json.dumps({"meshes": meshes}))
sys.stdout.flush()
