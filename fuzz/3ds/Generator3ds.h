/*
 * Turns a stream of fuzzer bytes into one nested tree of chunks, appended to a single growing
 * buffer. Control recurses: one method picks child identifiers, the next opens a chunk, and a
 * large switch writes the payload for that identifier, often picking children again. Each header
 * gets a zero length first, which is patched once the payload is complete, so lengths match what
 * was really written. The byte source is shared by all steps, so the order and number of draws
 * define what an input means; changing either makes saved inputs expand to different files.
 */
#pragma once

// Builds a 3DS file from fuzzer bytes along lib3ds's chunk grammar, with
// consistent chunk lengths, so that most inputs get past the length rules of
// the chunk check and exercise the rules behind them and lib3ds itself.

#include <fuzzer/FuzzedDataProvider.h>
#include <lib3ds/chunk.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

// Good for one file: the constructor keeps a reference to the byte source, and File gives the
// buffer away at the end.
class Generator {
  public:
    explicit Generator(FuzzedDataProvider& in) : in_(in) {}

    // Opens the main chunk, fills it with up to three top-level children and closes it. With no
    // input bytes the result is just the six-byte header, whose length field holds 6.
    std::vector<uint8_t> File() {
        const size_t top = Begin(LIB3DS_M3DMAGIC);
        Children({LIB3DS_M3D_VERSION, LIB3DS_MDATA, LIB3DS_KFDATA}, 0);
        End(top);
        // out_ is a member, so without the move the return would copy the buffer.
        return std::move(out_);
    }

  private:
    // Returns the offset of the header, not a pointer, because later appends may reallocate out_.
    // Every call needs a matching End with this offset.
    size_t Begin(uint16_t id) {
        const size_t at = out_.size();
        U16(id);
        U32(0);
        return at;
    }
    // The length counts from the identifier, so it includes the six header bytes and all nested
    // chunks: a chunk holding only the string "a" has 6 + 2 = 8. The field sits two bytes in,
    // after the identifier.
    void End(size_t at) {
        const uint32_t len = static_cast<uint32_t>(out_.size() - at);
        std::memcpy(out_.data() + at + 2, &len, 4);
    }
    void U8(uint8_t v) { out_.push_back(v); }
    // Low byte first, as the 3DS format requires: 0x4D3C is stored as 3C 4D. U32 builds on this by
    // writing the low half first.
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    // Mostly small finite numbers, now and then any bit pattern.
    void F32() {
        // About one value in 64 gets raw bits and so may be a NaN or an infinity. Once the input
        // is used up, the provider returns the lowest value of a range, so this branch is taken
        // and writes 0.0.
        if (in_.ConsumeIntegralInRange<int>(0, 63) == 0) {
            U32(in_.ConsumeIntegral<uint32_t>());
            return;
        }
        // A signed byte divided by 8 gives -16 to 15.875 in steps of 0.125, which a float holds
        // exactly.
        const float v = static_cast<float>(in_.ConsumeIntegral<int8_t>()) / 8.0f;
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void Floats(int n) {
        for (int i = 0; i < n; ++i) {
            F32();
        }
    }
    // Writes at most maxLen letters from a to d plus the terminating zero, so up to maxLen + 1
    // bytes. The tiny alphabet makes equal names likely, which lets references by name find a
    // target.
    void Str(size_t maxLen) {
        const size_t n = in_.ConsumeIntegralInRange<size_t>(0, maxLen);
        for (size_t i = 0; i < n; ++i) {
            U8(static_cast<uint8_t>('a' + in_.ConsumeIntegralInRange<int>(0, 3)));
        }
        U8(0);
    }
    // maxLen is an upper limit, not a size: Raw(3) for a colour may write 0, 1, 2 or 3 bytes. The
    // enclosing chunk's length still fits, but its payload can be shorter than a full record.
    void Raw(size_t maxLen) {
        const size_t n = in_.ConsumeIntegralInRange<size_t>(0, maxLen);
        for (size_t i = 0; i < n; ++i) {
            U8(in_.ConsumeIntegral<uint8_t>());
        }
    }
    // Small index values, sometimes any.
    uint16_t Index() {
        // The small range overlaps the 0 to 12 elements that arrays get here, so many indices hit
        // a real element while others fall outside.
        return in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint16_t>(0, 8)
                                 : in_.ConsumeIntegral<uint16_t>();
    }

    // ids must not be empty, since ids.size() - 1 would wrap around. An identifier listed twice is
    // drawn twice as often. depth is that of the parent; 0 means the main chunk.
    void Children(std::initializer_list<uint16_t> ids, int depth) {
        const int n = in_.ConsumeIntegralInRange<int>(0, depth == 0 ? 3 : 6);
        // The check on remaining bytes stops the tree from growing on default values after the
        // input has run out.
        for (int i = 0; i < n && in_.remaining_bytes() > 0; ++i) {
            // Mostly a child of the grammar, sometimes any identifier.
            uint16_t id = ids.begin()[in_.ConsumeIntegralInRange<size_t>(0, ids.size() - 1)];
            // About one child in 16 gets a free identifier, which may be unknown or belong under
            // another parent.
            if (in_.ConsumeIntegralInRange<int>(0, 15) == 0) {
                id = in_.ConsumeIntegral<uint16_t>();
            }
            Chunk(id, depth + 1);
        }
    }

    // Writes the track header, the key count and then the keys. valueFloats is the number of
    // floats in a key's value, and morph adds a name to each key instead.
    void Track(int valueFloats, bool morph) {
        U16(in_.ConsumeIntegral<uint16_t>() & 0x3);
        U32(0);
        U32(0);
        const int keys = in_.ConsumeIntegralInRange<int>(0, 4);
        // About one time in 16 the stored count is arbitrary, even negative as a signed number,
        // while the loop below still writes keys entries.
        U32(static_cast<uint32_t>(in_.ConsumeIntegralInRange<int>(0, 15) == 0 ? in_.ConsumeIntegral<int32_t>()
                                                                              : keys));
        for (int k = 0; k < keys; ++k) {
            U32(in_.ConsumeIntegralInRange<uint32_t>(0, 100));
            // Each of the five flag bits announces one optional float ahead of the value. A
            // position key with flags 0x1F therefore has 5 + 3 = 8 floats, and one with flags 0
            // has 3.
            const uint16_t flags = in_.ConsumeIntegral<uint16_t>() & 0x1F;
            U16(flags);
            Floats(__builtin_popcount(flags) + valueFloats);
            if (morph) {
                Str(12);
            }
        }
    }

    void Chunk(uint16_t id, int depth) {
        const size_t at = Begin(id);
        // Ends the recursion: children of the main chunk have depth 1, bodies are written down to
        // depth 6, and a chunk at depth 7 stays without one.
        if (depth < 7) {
            Body(id, depth);
        }
        // These bytes come before End, so they count towards the chunk's length and follow its
        // last child or field.
        if (in_.ConsumeIntegralInRange<int>(0, 31) == 0) {
            Raw(8);  // stray bytes
        }
        End(at);
    }

    // Writes the payload for one identifier. Where a chunk has both fixed fields and children, the
    // fields must come first, as readers expect subchunks after them.
    void Body(uint16_t id, int depth) {
        switch (id) {
            case LIB3DS_MDATA:
                // LIB3DS_NAMED_OBJECT appears twice among twelve entries, so it is picked about
                // one time in six.
                Children({LIB3DS_MESH_VERSION, LIB3DS_MASTER_SCALE, LIB3DS_NAMED_OBJECT, LIB3DS_NAMED_OBJECT,
                          LIB3DS_MAT_ENTRY, LIB3DS_VIEWPORT_LAYOUT, LIB3DS_DEFAULT_VIEW, LIB3DS_AMBIENT_LIGHT,
                          LIB3DS_V_GRADIENT, LIB3DS_FOG, LIB3DS_BIT_MAP, LIB3DS_SHADOW_MAP_SIZE},
                         depth);
                break;
            case LIB3DS_KFDATA:
                Children(
                    {LIB3DS_KFHDR, LIB3DS_OBJECT_NODE_TAG, LIB3DS_OBJECT_NODE_TAG, LIB3DS_CAMERA_NODE_TAG,
                     LIB3DS_LIGHT_NODE_TAG, LIB3DS_TARGET_NODE_TAG, LIB3DS_VIEWPORT_LAYOUT},
                    depth);
                break;
            case LIB3DS_NAMED_OBJECT:
                Str(4);
                Children({LIB3DS_N_TRI_OBJECT, LIB3DS_N_TRI_OBJECT, LIB3DS_N_CAMERA, LIB3DS_N_DIRECT_LIGHT,
                          LIB3DS_OBJ_HIDDEN},
                         depth);
                break;
            case LIB3DS_N_TRI_OBJECT:
                Children({LIB3DS_POINT_ARRAY, LIB3DS_FACE_ARRAY, LIB3DS_TEX_VERTS, LIB3DS_MESH_MATRIX,
                          LIB3DS_POINT_FLAG_ARRAY, LIB3DS_MESH_TEXTURE_INFO, LIB3DS_MESH_COLOR},
                         depth);
                break;
            case LIB3DS_POINT_ARRAY:
            case LIB3DS_TEX_VERTS: {
                const uint16_t n = in_.ConsumeIntegralInRange<uint16_t>(0, 12);
                // Usually the true count, but about one time in 16 any 16-bit number, so the count
                // can promise more or fewer elements than the n that follow.
                U16(in_.ConsumeIntegralInRange<int>(0, 15) == 0 ? in_.ConsumeIntegral<uint16_t>() : n);
                Floats((id == LIB3DS_POINT_ARRAY ? 3 : 2) * n);
                break;
            }
            case LIB3DS_POINT_FLAG_ARRAY: {
                const uint16_t n = in_.ConsumeIntegralInRange<uint16_t>(0, 12);
                U16(n);
                for (uint16_t i = 0; i < n; ++i) {
                    U16(in_.ConsumeIntegral<uint16_t>());
                }
                break;
            }
            case LIB3DS_FACE_ARRAY: {
                const uint16_t n = in_.ConsumeIntegralInRange<uint16_t>(0, 12);
                U16(n);
                // A face is three vertex indices and a flag word, eight bytes in all. The indices
                // are drawn without regard to the size of any point array.
                for (uint16_t f = 0; f < n; ++f) {
                    U16(Index());
                    U16(Index());
                    U16(Index());
                    U16(in_.ConsumeIntegral<uint16_t>());
                }
                Children({LIB3DS_SMOOTH_GROUP, LIB3DS_MSH_MAT_GROUP, LIB3DS_MSH_BOXMAP}, depth);
                break;
            }
            case LIB3DS_SMOOTH_GROUP: {
                // The number of masks is drawn on its own and need not equal the face count of the
                // parent.
                const int n = in_.ConsumeIntegralInRange<int>(0, 12);
                for (int i = 0; i < n; ++i) {
                    U32(in_.ConsumeIntegral<uint32_t>());
                }
                break;
            }
            case LIB3DS_MSH_MAT_GROUP: {
                Str(3);
                const uint16_t n = in_.ConsumeIntegralInRange<uint16_t>(0, 8);
                U16(n);
                for (uint16_t i = 0; i < n; ++i) {
                    // These are face numbers, and they too may lie beyond the faces written.
                    U16(Index());
                }
                break;
            }
            case LIB3DS_MSH_BOXMAP:
                for (int i = 0; i < 6; ++i) {
                    Str(3);
                }
                break;
            case LIB3DS_MESH_MATRIX:
                Floats(12);
                break;
            case LIB3DS_MESH_TEXTURE_INFO:
                U16(0);
                Floats(21);
                break;
            case LIB3DS_MAT_ENTRY:
                Children({LIB3DS_MAT_NAME, LIB3DS_MAT_NAME, LIB3DS_MAT_DIFFUSE, LIB3DS_MAT_SHININESS,
                          LIB3DS_MAT_TEXMAP, LIB3DS_MAT_OPACMAP, LIB3DS_MAT_BUMPMAP, LIB3DS_MAT_ACUBIC},
                         depth);
                break;
            case LIB3DS_MAT_NAME:
            case LIB3DS_MAT_MAPNAME:
            case LIB3DS_BIT_MAP:
            case LIB3DS_INSTANCE_NAME:
                Str(4);
                break;
            case LIB3DS_MAT_DIFFUSE:
            case LIB3DS_AMBIENT_LIGHT:
                Children({LIB3DS_COLOR_24, LIB3DS_LIN_COLOR_24, LIB3DS_COLOR_F, LIB3DS_LIN_COLOR_F}, depth);
                break;
            case LIB3DS_COLOR_24:
            case LIB3DS_LIN_COLOR_24:
                Raw(3);
                break;
            case LIB3DS_COLOR_F:
            case LIB3DS_LIN_COLOR_F:
                Floats(3);
                break;
            case LIB3DS_MAT_SHININESS:
                Children({LIB3DS_INT_PERCENTAGE}, depth);
                break;
            case LIB3DS_INT_PERCENTAGE:
            case LIB3DS_MAT_MAP_TILING:
            case LIB3DS_SHADOW_MAP_SIZE:
                U16(in_.ConsumeIntegral<uint16_t>());
                break;
            case LIB3DS_MAT_TEXMAP:
            case LIB3DS_MAT_OPACMAP:
            case LIB3DS_MAT_BUMPMAP:
                Children({LIB3DS_INT_PERCENTAGE, LIB3DS_MAT_MAPNAME, LIB3DS_MAT_MAP_TILING,
                          LIB3DS_MAT_MAP_USCALE, LIB3DS_MAT_MAP_COL1},
                         depth);
                break;
            case LIB3DS_MAT_MAP_USCALE:
            case LIB3DS_MASTER_SCALE:
            case LIB3DS_MESH_VERSION:
            case LIB3DS_M3D_VERSION:
                Floats(1);
                break;
            case LIB3DS_MAT_MAP_COL1:
                Raw(3);
                break;
            case LIB3DS_MAT_ACUBIC:
                Raw(12);
                break;
            case LIB3DS_N_CAMERA:
                Floats(8);
                Children({LIB3DS_CAM_RANGES, LIB3DS_CAM_SEE_CONE}, depth);
                break;
            case LIB3DS_CAM_RANGES:
                Floats(2);
                break;
            case LIB3DS_N_DIRECT_LIGHT:
                Floats(3);
                Children({LIB3DS_COLOR_F, LIB3DS_DL_SPOTLIGHT, LIB3DS_DL_ATTENUATE, LIB3DS_DL_EXCLUDE,
                          LIB3DS_DL_MULTIPLIER},
                         depth);
                break;
            case LIB3DS_DL_SPOTLIGHT:
                Floats(5);
                Children({LIB3DS_DL_SPOT_ROLL, LIB3DS_DL_SPOT_PROJECTOR, LIB3DS_DL_LOCAL_SHADOW2}, depth);
                break;
            case LIB3DS_DL_SPOT_PROJECTOR:
                Str(4);
                break;
            case LIB3DS_DL_SPOT_ROLL:
            case LIB3DS_DL_MULTIPLIER:
                Floats(1);
                break;
            case LIB3DS_DL_LOCAL_SHADOW2:
                Floats(2);
                U16(0);
                break;
            case LIB3DS_VIEWPORT_LAYOUT:
                // Up to 14 bytes, so the subchunks do not start at a fixed offset.
                Raw(14);
                Children({LIB3DS_VIEWPORT_SIZE, LIB3DS_VIEWPORT_DATA_3, LIB3DS_VIEWPORT_DATA_3}, depth);
                break;
            case LIB3DS_VIEWPORT_SIZE:
                Raw(8);
                break;
            case LIB3DS_VIEWPORT_DATA_3:
                Raw(49);
                break;
            case LIB3DS_DEFAULT_VIEW:
                Children({LIB3DS_VIEW_TOP, LIB3DS_VIEW_USER, LIB3DS_VIEW_CAMERA}, depth);
                break;
            case LIB3DS_VIEW_TOP:
                Floats(4);
                break;
            case LIB3DS_VIEW_USER:
                Floats(8);
                break;
            case LIB3DS_VIEW_CAMERA:
                Raw(11);
                break;
            case LIB3DS_V_GRADIENT:
                Floats(1);
                Children({LIB3DS_COLOR_F, LIB3DS_LIN_COLOR_F}, depth);
                break;
            case LIB3DS_FOG:
                Floats(4);
                Children({LIB3DS_LIN_COLOR_F, LIB3DS_FOG_BGND}, depth);
                break;
            case LIB3DS_KFHDR:
                U16(5);
                Str(14);
                U32(100);
                break;
            case LIB3DS_OBJECT_NODE_TAG:
            case LIB3DS_CAMERA_NODE_TAG:
            case LIB3DS_LIGHT_NODE_TAG:
            case LIB3DS_TARGET_NODE_TAG:
                // All four node kinds share this list, so a node can also carry tracks meant for
                // another kind, such as a field of view on an object.
                Children(
                    {LIB3DS_NODE_ID, LIB3DS_NODE_HDR, LIB3DS_NODE_HDR, LIB3DS_PIVOT, LIB3DS_INSTANCE_NAME,
                     LIB3DS_POS_TRACK_TAG, LIB3DS_ROT_TRACK_TAG, LIB3DS_SCL_TRACK_TAG, LIB3DS_HIDE_TRACK_TAG,
                     LIB3DS_MORPH_TRACK_TAG, LIB3DS_FOV_TRACK_TAG, LIB3DS_BOUNDBOX},
                    depth);
                break;
            case LIB3DS_NODE_ID:
                // The same 0 to 6 range is used for parents in LIB3DS_NODE_HDR, so links often
                // resolve. Duplicate identifiers, self-references and cycles can occur.
                U16(in_.ConsumeIntegralInRange<uint16_t>(0, 6));
                break;
            case LIB3DS_NODE_HDR:
                Str(4);
                U16(0);
                U16(0);
                // 65535 is the value lib3ds uses for a node without a parent.
                U16(in_.ConsumeBool() ? 65535 : in_.ConsumeIntegralInRange<uint16_t>(0, 6));
                break;
            case LIB3DS_PIVOT:
                Floats(3);
                break;
            case LIB3DS_BOUNDBOX:
                Floats(6);
                break;
            case LIB3DS_POS_TRACK_TAG:
            case LIB3DS_SCL_TRACK_TAG:
                Track(3, false);
                break;
            case LIB3DS_ROT_TRACK_TAG:
                Track(4, false);
                break;
            case LIB3DS_FOV_TRACK_TAG:
                Track(1, false);
                break;
            case LIB3DS_HIDE_TRACK_TAG:
                Track(0, false);
                break;
            case LIB3DS_MORPH_TRACK_TAG:
                Track(0, true);
                break;
            default:
                // Reached by free identifiers and by listed ones without a case of their own, such
                // as LIB3DS_OBJ_HIDDEN or LIB3DS_FOG_BGND.
                Raw(16);
                break;
        }
    }

    // Not owned; the provider must outlive the generator.
    FuzzedDataProvider& in_;
    std::vector<uint8_t> out_;
};

// The file the generator makes of the bytes.
inline std::vector<uint8_t> Generate3ds(const uint8_t* data, size_t size) {
    // The result depends only on the bytes, so a saved input can be expanded again to the same
    // file. Integers are taken from the end of the data: if the last byte is 250, the main chunk
    // aims for 250 % 4 = 2 children.
    FuzzedDataProvider in(data, size);
    return Generator(in).File();
}
