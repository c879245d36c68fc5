"""Writes the request file: the selected meshes as loop triangles, their
positions, the active UV map, names and world transforms
(docs/blender-link.md)."""

import os
import struct
import tempfile

import numpy as np

MAGIC = b"OVBR"
VERSION = 1
REQUEST_NAME = "request.ovbr"


def _name_bytes(text):
    data = text.encode("utf-8")
    return struct.pack("<I", len(data)) + data


def mesh_arrays(obj):
    """(positions, triangle vertices, loop UVs or None, triangle loops or
    None, UV map name) of an object's own mesh, modifiers not applied."""
    mesh = obj.data
    mesh.calc_loop_triangles()
    nv, nt, nl = len(mesh.vertices), len(mesh.loop_triangles), len(mesh.loops)
    pos = np.empty(nv * 3, dtype="<f4")
    mesh.vertices.foreach_get("co", pos)
    tri = np.empty(nt * 3, dtype="<u4")
    mesh.loop_triangles.foreach_get("vertices", tri)
    uv_layer = mesh.uv_layers.active
    if uv_layer is None:
        return pos, tri, None, None, ""
    uvs = np.empty(nl * 2, dtype="<f4")
    uv_layer.data.foreach_get("uv", uvs)
    loops = np.empty(nt * 3, dtype="<u4")
    mesh.loop_triangles.foreach_get("loops", loops)
    return pos, tri, uvs, loops, uv_layer.name


def write_request(objects, folder=None):
    """Writes the request for the mesh objects into a new private (0700)
    folder; returns (path, names of the meshes sent, names skipped)."""
    sent, skipped, chunks = [], [], []
    for obj in objects:
        if obj.type != "MESH":
            continue
        if obj.mode == "EDIT":
            obj.update_from_editmode()
        pos, tri, uvs, loops, uv_name = mesh_arrays(obj)
        if len(tri) == 0 or len(pos) == 0:
            skipped.append(obj.name)
            continue
        m = obj.matrix_world
        matrix = struct.pack("<16f", *[m[r][c] for r in range(4) for c in range(4)])
        loop_count = 0 if uvs is None else len(uvs) // 2
        parts = [_name_bytes(obj.name), _name_bytes(uv_name), matrix,
                 struct.pack("<III", len(pos) // 3, loop_count, len(tri) // 3), pos.tobytes(), tri.tobytes()]
        if uvs is not None:
            parts += [uvs.tobytes(), loops.tobytes()]
        chunks.append(b"".join(parts))
        sent.append(obj.name)
    if not sent:
        return None, sent, skipped
    if folder is None:
        folder = tempfile.mkdtemp(prefix="orvana-link-")
    os.chmod(folder, 0o700)
    path = os.path.join(folder, REQUEST_NAME)
    with open(path, "wb") as f:
        f.write(MAGIC + struct.pack("<III", VERSION, len(chunks), 0))
        for c in chunks:
            f.write(c)
    return path, sent, skipped
