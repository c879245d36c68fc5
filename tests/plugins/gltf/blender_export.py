# Run by the glTF client test:
#   blender -b --factory-startup --python blender_export.py -- OUT.glb
# Builds an empty "Rig" (moved and turned) with two UV-mapped children, a cube
# "Box" and a plane "Deck" (moved), and writes them with Blender's own glTF
# exporter.
import sys

import bpy

out = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)

rig = bpy.data.objects.new("Rig", None)
bpy.context.scene.collection.objects.link(rig)
rig.location = (1.0, 2.0, 3.0)
rig.rotation_euler = (0.0, 0.0, 0.5)

bpy.ops.mesh.primitive_cube_add(size=2.0)
box = bpy.context.active_object
box.name = "Box"
box.parent = rig

bpy.ops.mesh.primitive_plane_add(size=1.0)
deck = bpy.context.active_object
deck.name = "Deck"
deck.parent = rig
deck.location = (0.0, 0.0, 2.0)

bpy.ops.export_scene.gltf(filepath=out, export_format="GLB")
