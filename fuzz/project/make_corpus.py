#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_project_restore: small valid project files
of the versions the reader branches on (1, 4, 7, 8, 257, 272)."""
import os
import struct
import sys

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "fuzz_project_restore")


def s(text):
    return struct.pack("<H", len(text)) + b"".join(struct.pack("<H", ord(c)) for c in text)


def mat(tx=0.0):
    return struct.pack("<12f", 1, 0, 0, 0, 1, 0, 0, 0, 1, tx, 0, 0)


def layer(version, index, ptype, points):
    b = struct.pack("<II", index, len(points))
    if version >= 8:
        b += s("CtrlPt")
    b += struct.pack("<II", 3, 3)
    for name, flags in points:
        b += s(name) + struct.pack("<H", flags)
        if flags & 0x0001:
            b += struct.pack("<3f", 0.5, 0.5, 0.5)
        if flags & 0x0100:
            b += struct.pack("<2f", 0.25, 0.75)
    b += struct.pack("<IH", index, ptype) + mat(index)
    if ptype == 6:
        b += struct.pack("<I", 3) + struct.pack("<6f", 0, 0, 1, 0, 0, 1) + struct.pack("<I", 1) + struct.pack("<3I", 0, 1, 2)
    b += struct.pack("<I", 0x12) + s("/nonexistent/tex.png") + s(".\\tex.png")
    return b


def infos(version, n):
    b = b""
    if version < 272:
        b += s("x") + struct.pack("<IHH", 0, 0, 0)
    b += struct.pack("<I", n)
    for i in range(n):
        if version < 272:
            b += b"\x00"
        alpha = 2 if i == 0 else 1
        b += struct.pack("<I", i) + s("Layer %d" % i) + struct.pack("<fH", 0.5, alpha)
        if alpha == 2:
            b += s("/nonexistent/alpha.png") + s("")
    return b


def bits(n, word):
    return struct.pack("<I", n) + b"".join(struct.pack("<I", word) for _ in range((n + 31) // 32))


def model(version, n, kind):
    if version < 257:
        return s("")
    b = struct.pack("<B", kind)
    if kind == 1:
        b += s("/nonexistent/model.obj") + s("..\\model.obj")
    if kind in (1, 2):
        b += bits(12, 0x10) + struct.pack("<I", n) + b"".join(bits(12, 0xFFF) for _ in range(n))
    return b


def trailing(version):
    b = b""
    if version < 2:
        return b
    b += struct.pack("<BBB4i", 0, 1, 0, 0, 0, 100, 100)
    b += struct.pack("<i", 0) + struct.pack("<BB4i", 1, 0, 1, 2, 3, 4)
    if version >= 4:
        b += struct.pack("<HHii", 1, 2, 3, 4)
    b += struct.pack("<i", -1) + struct.pack("<I", 1) + mat()
    if version >= 7:
        b += struct.pack("<BfBBB", 1, 30.0, 0, 1, 1)
    b += struct.pack("<BB4i", 1, 0, 0, 0, 10, 10)
    if version < 3:
        return b
    b += struct.pack("<II", 2, 1)
    if version < 4:
        return b
    b += b"".join(struct.pack("<3f", 0.1, 0.2, 0.3) for _ in range(12 if version >= 5 else 11))
    if version < 6:
        return b
    b += struct.pack("<IIB", 640, 480, 1) + struct.pack("<6f", 1, 1, 1, 0, 0, 0) + struct.pack("<I", 7) + s("out.png")
    return b


def project(version, kind):
    n = 2
    b = struct.pack("<IHI", 0x8D3FC974, version, n)
    b += layer(version, 0, 0, [("CtrlPt01", 0x0101), ("CtrlPt02", 0x0001)])
    b += layer(version, 1, 6 if version >= 257 else 1, [("Tip", 0x0500)])
    b += infos(version, n) + model(version, n, kind) + trailing(version)
    return b


def main():
    os.makedirs(out, exist_ok=True)
    seeds = {"v1.ovp": project(1, 1), "v4.ovp": project(4, 1), "v7.ovp": project(7, 1), "v8.ovp": project(8, 1),
             "v257-none.ovp": project(257, 0), "v272-file.ovp": project(272, 1), "v272-state.ovp": project(272, 2)}
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
