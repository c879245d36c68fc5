#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_object into corpus/fuzz_object/.

An input is a selector byte (bits 0-2: layer count, bit 3: hierarchy, bit 4:
UV mesh instead of a model object), a mesh-size byte (squares of two faces
each) and the saved bytes."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus', 'fuzz_object')


def seed(name, data):
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(data)


def u32(v):
    return struct.pack('<I', v)


def bits(num_bits, set_bits=()):
    words = [0] * ((num_bits + 31) // 32)
    for b in set_bits:
        words[b // 32] |= 1 << (b % 32)
    return u32(num_bits) + b''.join(u32(w) for w in words)


def state(faces, hidden, sets):
    return bits(faces, hidden) + u32(len(sets)) + b''.join(bits(faces, s) for s in sets)


def uv_mesh(tverts, tfaces):
    out = u32(len(tverts)) + b''.join(struct.pack('<ff', u, v) for u, v in tverts)
    return out + u32(len(tfaces)) + b''.join(struct.pack('<III', *f) for f in tfaces)


# Model state matching a 6-face mesh with two layers.
seed('tri_match', bytes([2, 3]) + state(6, [5], [[0, 1], [2, 3, 4, 5]]))
# Saved for 10 faces, restored onto 12: the sets are resized.
seed('tri_grown', bytes([2, 6]) + state(10, [0], [list(range(10)), [9]]))
# Fewer stored sets than layers, and a hierarchy.
seed('hier_fewer_sets', bytes([0x08 | 3, 4]) + state(8, [1, 2], [[7]]))
# A 40-face state with every face hidden, no layers.
seed('tri_all_hidden', bytes([0, 20]) + state(40, range(40), []))
seed('uv_triangle', bytes([0x10, 0]) + uv_mesh([(0, 0), (1, 0), (0.5, 1)], [(0, 1, 2)]))
seed('uv_two', bytes([0x10, 0]) + uv_mesh([], []) + uv_mesh([(0, 0), (1, 1)], [(0, 1, 1), (1, 0, 0)]))
seed('uv_bad_index', bytes([0x10, 0]) + uv_mesh([(0, 0)], [(0, 0, 1)]))
