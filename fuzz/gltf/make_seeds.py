#!/usr/bin/env python3
# Writes the seed corpus of fuzz_gltf (run by hand when the seeds change):
#   fuzz/gltf/make_seeds.py fuzz/gltf/corpus/fuzz_gltf
# The seeds refer to "b.bin" (96 bytes) and "i.png", which the fuzzer puts
# beside every input.
import base64, json, struct, sys, os

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

def glb(doc, bin_):
    while len(bin_) % 4:
        bin_ += b'\0'
    if bin_:
        doc['buffers'] = [{'byteLength': len(bin_)}]
    text = json.dumps(doc, separators=(',', ':')).encode()
    while len(text) % 4:
        text += b' '
    body = struct.pack('<II', len(text), 0x4E4F534A) + text
    if bin_:
        body += struct.pack('<II', len(bin_), 0x004E4942) + bin_
    return struct.pack('<III', 0x46546C67, 2, 12 + len(body)) + body

tri = struct.pack('<9f', 0, 0, 0, 1, 0, 0, 0, 1, 0)
uv = struct.pack('<6f', 0, 0, 1, 0, 0, 1)
idx = struct.pack('<3H', 0, 1, 2) + b'\0\0'
png = b'\x89PNG\r\n\x1a\n' + struct.pack('>I', 13) + b'IHDR' + struct.pack('>II', 2, 2) + b'\x08\x02\0\0\0' + b'\0' * 4
base = {
    'asset': {'version': '2.0'},
    'scene': 0,
    'scenes': [{'nodes': [0]}],
    'nodes': [{'name': 'root', 'translation': [1, 2, 3], 'children': [1]},
              {'name': 'leaf', 'rotation': [0, 0, 0.6, 0.8], 'scale': [1, 2, 1], 'mesh': 0}],
    'meshes': [{'primitives': [{'attributes': {'POSITION': 0, 'TEXCOORD_0': 1}, 'indices': 2, 'material': 0}]}],
    'accessors': [
        {'bufferView': 0, 'componentType': 5126, 'count': 3, 'type': 'VEC3', 'min': [0, 0, 0], 'max': [1, 1, 0]},
        {'bufferView': 1, 'componentType': 5126, 'count': 3, 'type': 'VEC2'},
        {'bufferView': 2, 'componentType': 5123, 'count': 3, 'type': 'SCALAR'}],
    'bufferViews': [{'buffer': 0, 'byteOffset': 0, 'byteLength': 36},
                    {'buffer': 0, 'byteOffset': 36, 'byteLength': 24},
                    {'buffer': 0, 'byteOffset': 60, 'byteLength': 6},
                    {'buffer': 0, 'byteOffset': 68, 'byteLength': len(png)}],
    'images': [{'bufferView': 3, 'mimeType': 'image/png'}],
    'textures': [{'source': 0, 'sampler': 0}],
    'samplers': [{'wrapS': 33071}],
    'materials': [{'name': 'Paint', 'pbrMetallicRoughness': {'baseColorTexture': {'index': 0},
                                                             'baseColorFactor': [1, 1, 1, 0.5]}}],
}
data = tri + uv + idx + png
open(os.path.join(out, 'triangle.glb'), 'wb').write(glb(json.loads(json.dumps(base)), data))

text = json.loads(json.dumps(base))
text['buffers'] = [{'byteLength': len(data), 'uri': 'data:application/octet-stream;base64,' + base64.b64encode(data).decode()}]
open(os.path.join(out, 'triangle-data-uri.gltf'), 'w').write(json.dumps(text, indent=1))

ext = json.loads(json.dumps(base))
ext['buffers'] = [{'byteLength': 96, 'uri': 'b.bin'}]
ext['bufferViews'] = ext['bufferViews'][:3]
ext['images'] = [{'uri': 'i.png'}]
ext['meshes'][0]['primitives'][0]['mode'] = 5
open(os.path.join(out, 'external.gltf'), 'w').write(json.dumps(ext, indent=1))

sparse = json.loads(json.dumps(base))
sparse['accessors'][0]['sparse'] = {'count': 1, 'indices': {'bufferView': 2, 'componentType': 5123},
                                    'values': {'bufferView': 0, 'byteOffset': 12}}
sparse['nodes'][1]['matrix'] = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1]
del sparse['nodes'][1]['rotation'], sparse['nodes'][1]['scale']
open(os.path.join(out, 'sparse-matrix.glb'), 'wb').write(glb(sparse, data))
