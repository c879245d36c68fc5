#pragma once

// Hand-built 3DS chunk images for tests, fuzz seeds and benchmarks.
//
//   auto file = Chunk(LIB3DS_M3DMAGIC).Child(Chunk(LIB3DS_MDATA).Child(...)).Bytes();
//
// Payload bytes and children are appended in call order; the length field is
// computed unless Length() forces a value.

#include <lib3ds/chunk.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

class Chunk {
  public:
    explicit Chunk(uint16_t id) : id_(id) {}

    Chunk& U8(uint8_t v) {
        payload_.push_back(v);
        return *this;
    }
    Chunk& U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        return U8(static_cast<uint8_t>(v >> 8));
    }
    Chunk& U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        return U16(static_cast<uint16_t>(v >> 16));
    }
    Chunk& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    Chunk& F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    Chunk& F32s(std::initializer_list<float> vs) {
        for (float v : vs) {
            F32(v);
        }
        return *this;
    }
    // The text and its terminating NUL.
    Chunk& Str(const std::string& s) {
        payload_.insert(payload_.end(), s.begin(), s.end());
        return U8(0);
    }
    // Raw bytes, without terminator.
    Chunk& Raw(const std::string& s) {
        payload_.insert(payload_.end(), s.begin(), s.end());
        return *this;
    }
    Chunk& Child(const Chunk& c) {
        const std::vector<uint8_t> b = c.Bytes();
        payload_.insert(payload_.end(), b.begin(), b.end());
        return *this;
    }
    Chunk& Length(uint32_t forced) {
        length_ = forced;
        return *this;
    }

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out;
        const uint32_t len = length_ ? *length_ : static_cast<uint32_t>(6 + payload_.size());
        out.push_back(static_cast<uint8_t>(id_));
        out.push_back(static_cast<uint8_t>(id_ >> 8));
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(len >> (8 * i)));
        }
        out.insert(out.end(), payload_.begin(), payload_.end());
        return out;
    }

  private:
    uint16_t id_;
    std::vector<uint8_t> payload_;
    std::optional<uint32_t> length_;
};

// Common pieces.

// A key-track chunk header: flags, two unused words, key count.
inline Chunk Track(uint16_t id, int32_t keys) {
    return std::move(Chunk(id).U16(0).U32(0).U32(0).I32(keys));
}

// A point-array chunk with the given points.
inline Chunk Points(const std::vector<float>& xyz) {
    Chunk c(LIB3DS_POINT_ARRAY);
    c.U16(static_cast<uint16_t>(xyz.size() / 3));
    for (float v : xyz) {
        c.F32(v);
    }
    return c;
}

// A face-array chunk (flags 7) without sub-chunks.
inline Chunk Faces(const std::vector<uint16_t>& abc) {
    Chunk c(LIB3DS_FACE_ARRAY);
    c.U16(static_cast<uint16_t>(abc.size() / 3));
    for (size_t i = 0; i + 2 < abc.size(); i += 3) {
        c.U16(abc[i]).U16(abc[i + 1]).U16(abc[i + 2]).U16(7);
    }
    return c;
}

// A keyframer object-node header: name, flags, parent identifier.
inline Chunk NodeHeader(const std::string& name, uint16_t parent) {
    return std::move(Chunk(LIB3DS_NODE_HDR).Str(name).U16(0).U16(0).U16(parent));
}

// Keyframer tracks with one key at frame 0 and no optional floats.
inline Chunk PosTrack(float x, float y, float z) {
    return std::move(Track(LIB3DS_POS_TRACK_TAG, 1).I32(0).U16(0).F32s({x, y, z}));
}
inline Chunk SclTrack(float x, float y, float z) {
    return std::move(Track(LIB3DS_SCL_TRACK_TAG, 1).I32(0).U16(0).F32s({x, y, z}));
}
inline Chunk RotTrack(float radians, float ax, float ay, float az) {
    return std::move(Track(LIB3DS_ROT_TRACK_TAG, 1).I32(0).U16(0).F32s({radians, ax, ay, az}));
}

// A keyframer object node: identifier, header, then the given sub-chunks.
inline Chunk KfObject(const std::string& name, uint16_t id, uint16_t parent,
                      const std::vector<Chunk>& extra = {}) {
    Chunk n(LIB3DS_OBJECT_NODE_TAG);
    n.Child(Chunk(LIB3DS_NODE_ID).U16(id)).Child(NodeHeader(name, parent));
    for (const Chunk& c : extra) {
        n.Child(c);
    }
    return n;
}

// A mesh matrix: rows X, Y, Z and translation.
inline Chunk MeshMatrix(std::initializer_list<float> twelve) {
    return std::move(Chunk(LIB3DS_MESH_MATRIX).F32s(twelve));
}

// A named mesh object made of the given mesh sub-chunks.
inline Chunk Object(const std::string& name, const std::vector<Chunk>& mesh) {
    Chunk tri(LIB3DS_N_TRI_OBJECT);
    for (const Chunk& c : mesh) {
        tri.Child(c);
    }
    return std::move(Chunk(LIB3DS_NAMED_OBJECT).Str(name).Child(tri));
}

// The whole file around the given editor and keyframer chunks.
inline std::vector<uint8_t> File(const std::vector<Chunk>& mdata, const std::vector<Chunk>& kfdata = {}) {
    Chunk top(LIB3DS_M3DMAGIC);
    top.Child(Chunk(LIB3DS_M3D_VERSION).U32(3));
    Chunk m(LIB3DS_MDATA);
    m.Child(Chunk(LIB3DS_MESH_VERSION).U32(3));
    for (const Chunk& c : mdata) {
        m.Child(c);
    }
    top.Child(m);
    if (!kfdata.empty()) {
        Chunk k(LIB3DS_KFDATA);
        for (const Chunk& c : kfdata) {
            k.Child(c);
        }
        top.Child(k);
    }
    return top.Bytes();
}
