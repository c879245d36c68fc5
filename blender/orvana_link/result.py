"""Reads Orvana PRO's answer (a JSON manifest and its side file) and turns
it into UV maps, images and a material per object (docs/blender-link.md).
The manifest is outside input: it is parsed with json and every field is
checked before anything in the scene changes."""

import json
import os

MAX_MANIFEST = 16 << 20
UV_MAP_LIMIT = 8  # Blender keeps at most eight UV maps per mesh


class ResultError(Exception):
    pass


def result_paths(request_path):
    folder = os.path.dirname(request_path)
    stem = os.path.splitext(os.path.basename(request_path))[0]
    return (os.path.join(folder, stem + ".result.json"), os.path.join(folder, stem + ".error.txt"))


def read_error_text(request_path):
    path = result_paths(request_path)[1]
    try:
        with open(path, "rb") as f:
            return f.read(4096).decode("utf-8", "replace").strip()
    except OSError:
        return ""


def resolve_file(path, folder):
    """A file the manifest names: an absolute path to an existing file, or a
    name inside the request's folder. Anything else raises ResultError."""
    if not isinstance(path, str) or path == "" or "\0" in path:
        raise ResultError("The result names an invalid file.")
    if os.path.isabs(path):
        if not os.path.isfile(path):
            raise ResultError("The result names a file that does not exist: %s" % path)
        return path
    real_folder = os.path.realpath(folder)
    candidate = os.path.realpath(os.path.join(folder, path))
    if os.path.commonpath([candidate, real_folder]) != real_folder or not os.path.isfile(candidate):
        raise ResultError("The result names a file outside its folder: %s" % path)
    return candidate


def _int(value, what, low=0, high=1 << 40):
    if not isinstance(value, int) or isinstance(value, bool) or not low <= value <= high:
        raise ResultError("The result's %s is invalid." % what)
    return value


def _str(value, what):
    if not isinstance(value, str):
        raise ResultError("The result's %s is invalid." % what)
    return value


def _array(entry, what, faces, side_size, record):
    """An {offset, faces} reference into the side file."""
    if not isinstance(entry, dict):
        raise ResultError("The result's %s is invalid." % what)
    offset = _int(entry.get("offset"), what + " offset")
    if _int(entry.get("faces"), what + " size") != faces:
        raise ResultError("The result's %s does not cover the model." % what)
    if offset + faces * record > side_size:
        raise ResultError("The result's %s lies beyond its data file." % what)
    return offset


def read_manifest(request_path):
    """The checked manifest as a dict, with file paths resolved."""
    manifest_path = result_paths(request_path)[0]
    folder = os.path.dirname(request_path)
    try:
        size = os.path.getsize(manifest_path)
    except OSError:
        raise ResultError("Orvana PRO answered, but its result is missing.")
    if size > MAX_MANIFEST:
        raise ResultError("Orvana PRO's result is too large.")
    try:
        with open(manifest_path, "rb") as f:
            doc = json.loads(f.read().decode("utf-8"))
    except (OSError, UnicodeDecodeError, ValueError) as e:
        raise ResultError("Orvana PRO's result cannot be read: %s" % e)
    if not isinstance(doc, dict) or doc.get("format") != "orvana-blender-result" or doc.get("version") != 1:
        raise ResultError("Orvana PRO's result is of an unknown kind.")
    faces = _int(doc.get("faces"), "face count", 1)
    side, side_size = None, 0
    if doc.get("data") is not None:
        name = _str(doc.get("data"), "data file")
        if "/" in name or name in (".", ".."):
            raise ResultError("The result's data file lies outside its folder.")
        side = resolve_file(name, folder)
        side_size = os.path.getsize(side)
    meshes = doc.get("meshes")
    if not isinstance(meshes, list) or not meshes:
        raise ResultError("The result names no mesh.")
    out_meshes = []
    for m in meshes:
        if not isinstance(m, dict):
            raise ResultError("The result's mesh list is invalid.")
        first = _int(m.get("firstFace"), "mesh face run")
        count = _int(m.get("faceCount"), "mesh face run", 1)
        if first + count > faces:
            raise ResultError("The result's mesh face run is invalid.")
        out_meshes.append({"name": _str(m.get("name"), "mesh name"), "uvMap": _str(m.get("uvMap"), "UV map name"),
                           "firstFace": first, "faceCount": count})
    out = {"faces": faces, "side": side, "meshes": out_meshes, "kind": doc.get("kind")}
    if out["kind"] == "layers":
        layers = doc.get("layers")
        if not isinstance(layers, list) or not layers or side is None:
            raise ResultError("The result holds no layers.")
        out["layers"] = []
        for layer in layers:
            if not isinstance(layer, dict):
                raise ResultError("The result's layer list is invalid.")
            opacity = layer.get("opacity")
            if not isinstance(opacity, (int, float)) or isinstance(opacity, bool) or not 0 <= opacity <= 1:
                raise ResultError("A layer's opacity is invalid.")
            alpha = _str(layer.get("alpha"), "alpha file")
            mask = layer.get("mask")
            out["layers"].append({
                "name": _str(layer.get("name"), "layer name"),
                "texture": resolve_file(layer.get("texture"), folder),
                "alpha": resolve_file(alpha, folder) if alpha else None,  # empty: no alpha
                "opacity": float(opacity),
                "tile": bool(layer.get("tileU") is True or layer.get("tileV") is True),
                "uv": _array(layer.get("uv"), "layer coordinates", faces, side_size, 24),
                "mask": None if mask is None else _array(mask, "layer faces", faces, side_size, 1),
            })
    elif out["kind"] == "map":
        uv = doc.get("uv")
        if uv is not None and side is None:
            raise ResultError("The map's coordinates have no data file.")
        out["uv"] = None if uv is None else _array(uv, "map coordinates", faces, side_size, 24)
        maps = doc.get("maps")
        if not isinstance(maps, list) or not maps:
            raise ResultError("The result holds no map.")
        out["maps"] = []
        for entry in maps:
            if not isinstance(entry, dict):
                raise ResultError("The result's map list is invalid.")
            mesh = entry.get("mesh")
            if not isinstance(mesh, int) or isinstance(mesh, bool) or not -1 <= mesh < len(out_meshes):
                raise ResultError("A map names an unknown mesh.")
            out["maps"].append({"file": resolve_file(entry.get("file"), folder), "mesh": mesh})
    else:
        raise ResultError("Orvana PRO's result is of an unknown kind.")
    return out


# -- the scene ---------------------------------------------------------------

def _object_for(bpy, entry):
    obj = bpy.data.objects.get(entry["name"])
    if obj is None or obj.type != "MESH":
        raise ResultError("The object \"%s\" is gone." % entry["name"])
    mesh = obj.data
    mesh.calc_loop_triangles()
    if len(mesh.loop_triangles) != entry["faceCount"]:
        raise ResultError("The object \"%s\" changed while it was in Orvana PRO." % entry["name"])
    return obj


def _set_uv_map(mesh, name, face_uvs):
    """A UV map (new, or the one of that name) holding the per-triangle
    corner coordinates; the active map stays active."""
    import numpy as np  # only the scene needs it; reading a manifest does not
    layer = mesh.uv_layers.get(name)
    if layer is None:
        if len(mesh.uv_layers) >= UV_MAP_LIMIT:
            raise ResultError("\"%s\" already has %d UV maps, the most Blender keeps." % (mesh.name, UV_MAP_LIMIT))
        active = mesh.uv_layers.active_index
        layer = mesh.uv_layers.new(name=name, do_init=False)
        if active >= 0:
            mesh.uv_layers.active_index = active
    tri_loops = np.empty(len(mesh.loop_triangles) * 3, dtype=np.int64)
    mesh.loop_triangles.foreach_get("loops", tri_loops)
    values = np.zeros((len(mesh.loops), 2), dtype=np.float32)
    values[tri_loops] = face_uvs.reshape(-1, 2)
    layer.data.foreach_set("uv", values.reshape(-1))
    return layer.name


def _set_face_mask(mesh, name, tri_mask):
    """A face attribute: 1 on polygons whose triangles the layer affects."""
    import numpy as np  # only the scene needs it; reading a manifest does not
    polys = np.empty(len(mesh.loop_triangles), dtype=np.int64)
    mesh.loop_triangles.foreach_get("polygon_index", polys)
    values = np.zeros(len(mesh.polygons), dtype=np.float32)
    np.maximum.at(values, polys, tri_mask.astype(np.float32))
    attr = mesh.attributes.get(name)
    if attr is not None:
        mesh.attributes.remove(attr)
    attr = mesh.attributes.new(name=name, type="FLOAT", domain="FACE")
    attr.data.foreach_set("value", values)
    return name


def _material(bpy, obj):
    """The object's Orvana material, emptied, in every slot."""
    name = "Orvana %s" % obj.name
    mat = bpy.data.materials.get(name) or bpy.data.materials.new(name)
    mat.use_nodes = True
    mat.node_tree.nodes.clear()
    if len(obj.material_slots) == 0:
        obj.data.materials.append(mat)
    for slot in obj.material_slots:
        slot.material = mat
    return mat


def _image(bpy, path):
    try:
        return bpy.data.images.load(path, check_existing=True)
    except RuntimeError as e:
        raise ResultError("Blender cannot read the image %s: %s" % (path, e))


def _shader(nodes, links, color):
    out = nodes.new("ShaderNodeOutputMaterial")
    bsdf = nodes.new("ShaderNodeBsdfPrincipled")
    links.new(bsdf.outputs["BSDF"], out.inputs["Surface"])
    links.new(color, bsdf.inputs["Base Color"])
    return bsdf


def _textured(nodes, links, uv_map, image, extension):
    uv = nodes.new("ShaderNodeUVMap")
    uv.uv_map = uv_map
    tex = nodes.new("ShaderNodeTexImage")
    tex.image = image
    tex.extension = extension
    links.new(uv.outputs["UV"], tex.inputs["Vector"])
    return tex


def _build_layers(bpy, obj, layers):
    """Base grey, then each layer mixed over what is below it by
    opacity x alpha x (affected faces), in layer order."""
    mat = _material(bpy, obj)
    nodes, links = mat.node_tree.nodes, mat.node_tree.links
    base = nodes.new("ShaderNodeRGB")
    base.outputs["Color"].default_value = (0.8, 0.8, 0.8, 1.0)
    color = base.outputs["Color"]
    for layer in layers:
        ext = "REPEAT" if layer["tile"] else "CLIP"
        tex = _textured(nodes, links, layer["uv_map"], layer["image"], ext)
        fac = nodes.new("ShaderNodeMath")
        fac.operation = "MULTIPLY"
        fac.inputs[0].default_value = layer["opacity"]
        fac.inputs[1].default_value = 1.0
        if layer["alpha"] == "texture":
            links.new(tex.outputs["Alpha"], fac.inputs[1])
        elif layer["alpha"] is not None:
            alpha = _textured(nodes, links, layer["uv_map"], layer["alpha"], ext)
            links.new(alpha.outputs["Color"], fac.inputs[1])
        if layer["mask"] is not None:
            attr = nodes.new("ShaderNodeAttribute")
            attr.attribute_type = "GEOMETRY"
            attr.attribute_name = layer["mask"]
            masked = nodes.new("ShaderNodeMath")
            masked.operation = "MULTIPLY"
            links.new(fac.outputs["Value"], masked.inputs[0])
            links.new(attr.outputs["Fac"], masked.inputs[1])
            fac = masked
        mix = nodes.new("ShaderNodeMixRGB")
        mix.blend_type = "MIX"
        mix.label = layer["name"]
        links.new(fac.outputs["Value"], mix.inputs["Fac"])
        links.new(color, mix.inputs["Color1"])
        links.new(tex.outputs["Color"], mix.inputs["Color2"])
        color = mix.outputs["Color"]
    _shader(nodes, links, color)
    return mat


def _face_uvs(side, offset, entry):
    import numpy as np  # only the scene needs it; reading a manifest does not
    count = entry["faceCount"] * 6
    return np.fromfile(side, dtype="<f4", count=count, offset=offset + entry["firstFace"] * 24)


def apply_result(bpy, doc):
    """Applies a checked manifest; returns a list of warnings (objects that
    could not take the result)."""
    import numpy as np  # only the scene needs it; reading a manifest does not
    warnings = []
    side = doc["side"]
    for index, entry in enumerate(doc["meshes"]):
        try:
            obj = _object_for(bpy, entry)
            mesh = obj.data
            if doc["kind"] == "layers":
                built = []
                for number, layer in enumerate(doc["layers"]):
                    uvs = _face_uvs(side, layer["uv"], entry)
                    if not np.all(np.isfinite(uvs)):
                        raise ResultError("Layer \"%s\" has invalid coordinates." % layer["name"])
                    # Numbered: two layers may share a name.
                    uv_map = _set_uv_map(mesh, "Orvana %d %s" % (number + 1, layer["name"]), uvs)
                    mask = None
                    if layer["mask"] is not None:
                        tri_mask = np.fromfile(side, dtype=np.uint8, count=entry["faceCount"],
                                               offset=layer["mask"] + entry["firstFace"])
                        mask = _set_face_mask(mesh, "orvana_faces_%d" % number, tri_mask != 0)
                    alpha = None
                    if layer["alpha"] is not None:
                        alpha = "texture" if os.path.realpath(layer["alpha"]) == os.path.realpath(
                            layer["texture"]) else _image(bpy, layer["alpha"])
                    built.append({"name": layer["name"], "uv_map": uv_map, "image": _image(bpy, layer["texture"]),
                                  "alpha": alpha, "opacity": layer["opacity"], "tile": layer["tile"],
                                  "mask": mask})
                _build_layers(bpy, obj, built)
            else:
                files = [m["file"] for m in doc["maps"] if m["mesh"] in (-1, index)]
                if not files:
                    raise ResultError("No map came for \"%s\"." % entry["name"])
                if doc["uv"] is None:
                    uv_map = entry["uvMap"]
                    if not uv_map or mesh.uv_layers.get(uv_map) is None:
                        raise ResultError("\"%s\" has lost the UV map the map was made for." % entry["name"])
                else:
                    uv_map = _set_uv_map(mesh, "Orvana Map", _face_uvs(side, doc["uv"], entry))
                mat = _material(bpy, obj)
                nodes, links = mat.node_tree.nodes, mat.node_tree.links
                tex = _textured(nodes, links, uv_map, _image(bpy, files[0]), "REPEAT")
                _shader(nodes, links, tex.outputs["Color"])
            mesh.update()
        except ResultError as e:
            warnings.append(str(e))
    return warnings


def remove_request(request_path):
    """Removes the request's own files and its folder when nothing else is in it."""
    manifest, error = result_paths(request_path)
    side = os.path.splitext(manifest)[0] + ".bin"
    for path in (request_path, manifest, side, error):
        try:
            os.unlink(path)
        except OSError:
            pass
    try:
        os.rmdir(os.path.dirname(request_path))
    except OSError:
        pass
