/*
 * Checks a 3DS file image in memory, chunk by chunk, against the sizes, string lengths, indices
 * and counts that lib3ds relies on. ValidateChunkTree runs a Walker over the image; its handlers
 * descend through Children, which checks each chunk header, and take payloads apart with a Cursor.
 * A fault is thrown as a Failure from any depth and becomes the returned ChunkCheck, so the first
 * fault ends the walk. Totals for objects, materials, faces, points and keys are members of the
 * Walker and span the whole file. Keyframer nodes are only collected during the walk; NodeLinker
 * replays their linking once all of them are known.
 */
#include "plugins/3ds/ChunkValidator.h"

#include <lib3ds/chunk.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Two identifier bytes and four length bytes. The length field counts the header too, so a chunk
// without payload has length 6.
constexpr uint32_t kHeader = 6;
// The parent identifier of a node that asks for no parent. NodeLinker puts such a node in the top
// list without a search.
constexpr uint16_t kNoParent = 65535;

// Builds the value byte by byte, so p needs no alignment and the host byte order does not matter:
// the bytes 34 12 give 0x1234.
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned before its shift. As a plain int, a top byte of 128 or more
// shifted by 24 would not fit.
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A chunk whose extent has been checked: Run and Children build one only when begin + kHeader <=
// end. The subtractions in Cursor count on that and would wrap otherwise.
struct Chunk {
    uint16_t id;
    uint32_t begin;  // offset of the header
    uint32_t end;    // one past the last byte
};

// Carries a fault out of the nested lambdas of the walk in one step. ValidateChunkTree catches it.
struct Failure {
    ChunkCheck check;
};

// The node kinds lib3ds distinguishes; they decide which tracks it reads.
enum class NodeKind { kAmbient, kObject, kCamera, kTarget, kLight, kSpot };

// What lib3ds reads after the key header of each track kind.
enum class TrackKind { kBool, kLin1, kLin3, kQuat, kMorph };

// A keyframer node as lib3ds links it into its tree.
struct NodeLink {
    // Starts as the running number within the keyframer chunk and is replaced by a node-id chunk.
    // Nothing makes it unique, so NodeLinker has to cope with duplicates.
    uint16_t id;
    // An identifier to look up, not an index into the node list; kNoParent stands for none.
    uint16_t parent;
    // Serves error reports alone: LinkNodes translates a failing node back into a file position
    // with it.
    uint32_t offset;   // of the node's chunk
    uint16_t tag;      // the node's chunk identifier
    std::string name;  // lib3ds sorts siblings by it
};

// Good for a single Run, because the totals and the node list are never reset. The image is
// referenced, not copied, and must outlive the walker.
class Walker {
  public:
    // inventory may be null; the walk then only checks.
    Walker(const uint8_t* data, uint32_t size, ChunkInventory* inventory)
        : data_(data), size_(size), inventory_(inventory) {}

    void Run();

    // Never returns, so code after a failed check needs no branch of its own. It is const because
    // Cursor calls it through a const Walker.
    [[noreturn]] void Fail(ChunkFault fault, uint32_t offset, uint16_t chunk) const {
        throw Failure{ChunkCheck{fault, offset, chunk}};
    }

    const uint8_t* data_;
    uint32_t size_;

  private:
    // Reads the payload of one chunk, failing on anything that does not fit.
    class Cursor {
      public:
        // Starts right behind the header, which is why the chunk must be at least kHeader bytes
        // long.
        Cursor(const Walker& w, const Chunk& c) : w_(w), chunk_(c), pos_(c.begin + kHeader) {}

        uint32_t Pos() const { return pos_; }

        // Compares n with the bytes left instead of adding it to pos_, so the test cannot wrap,
        // and takes 64 bits so that products of counts arrive whole. For a chunk from 100 to 110
        // the cursor starts at 106: Skip(4) passes, Skip(5) fails.
        void Skip(uint64_t n) {
            if (n > chunk_.end - pos_) {
                w_.Fail(ChunkFault::kPayloadShort, chunk_.begin, chunk_.id);
            }
            pos_ += static_cast<uint32_t>(n);
        }
        uint16_t U16() {
            // The position is kept because Skip both checks the range and moves past it; the bytes
            // are read only once Skip has returned.
            const uint32_t at = pos_;
            Skip(2);
            return Le16(w_.data_ + at);
        }
        uint32_t U32() {
            const uint32_t at = pos_;
            Skip(4);
            return Le32(w_.data_ + at);
        }
        // n floats that must all be finite.
        void Finite(uint64_t n) {
            const uint32_t at = pos_;
            // The range check covers all n floats at once, so the loop below may read them
            // directly. With n of 0 nothing is read and nothing fails.
            Skip(4 * n);
            for (uint32_t p = at; p < pos_; p += 4) {
                // An exponent with all bits set means infinity or NaN in IEEE single precision;
                // the sign and fraction are ignored. The reported offset is that of the float
                // itself, not of the chunk.
                if ((Le32(w_.data_ + p) & 0x7F800000u) == 0x7F800000u) {
                    w_.Fail(ChunkFault::kNotFinite, p, chunk_.id);
                }
            }
        }
        // A NUL-terminated string that fits a lib3ds buffer of bufLen bytes.
        void String(uint32_t bufLen) {
            // The search stops at the chunk end or the buffer size, whichever comes first, so a
            // length of 64 admits 63 characters and the NUL. At the chunk end avail is 0, no NUL
            // is found and the string fails.
            const uint32_t avail = std::min(chunk_.end - pos_, bufLen);
            const void* nul = std::memchr(w_.data_ + pos_, 0, avail);
            if (!nul) {
                w_.Fail(ChunkFault::kBadString, pos_, chunk_.id);
            }
            // The added 1 steps over the NUL, leaving the cursor on the first byte after the
            // string.
            pos_ += static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - (w_.data_ + pos_)) + 1;
        }

      private:
        const Walker& w_;
        Chunk chunk_;
        uint32_t pos_;
    };

    // Calls f for each child of parent from offset from on; the children must
    // tile the rest of the parent exactly. lib3ds ends a child list at the
    // first child of identifier 0 and skips whatever follows it, so the walk
    // does too.
    template <class F>
    void Children(const Chunk& parent, uint32_t from, F&& f) {
        uint32_t pos = from;
        while (pos < parent.end) {
            // One to five bytes left over cannot hold a header. This test comes before the header
            // is read, so neither field is read past the parent.
            if (parent.end - pos < kHeader) {
                Fail(ChunkFault::kTrailingBytes, pos, parent.id);
            }
            const uint16_t id = Le16(data_ + pos);
            // Returns before the length is looked at, so six or more zero bytes at the end of a
            // parent pass as padding, while fewer than six have already failed above.
            if (id == LIB3DS_NULL_CHUNK) {
                return;
            }
            const uint32_t len = Le32(data_ + pos + 2);
            // The lower bound keeps the loop moving, since a length of 0 would revisit the same
            // chunk forever. The upper bound keeps pos + len from wrapping: with 10 bytes left in
            // the parent, length 10 passes and 11 fails.
            if (len < kHeader || len > parent.end - pos) {
                Fail(ChunkFault::kChunkLength, pos, id);
            }
            // The callback sees a chunk with a checked extent but unchecked contents. No handler
            // reaches itself again through here, so the call depth is set by the code and not by
            // the file.
            f(Chunk{id, pos, pos + len});
            pos += len;
        }
    }

    // Requires a minimum payload, not an exact one; extra bytes are accepted.
    void Need(const Chunk& c, uint32_t bytes) {
        Cursor cur(*this, c);
        cur.Skip(bytes);
    }

    // Adds first and compares afterwards, so a total equal to the limit still passes. The total
    // has 64 bits and cannot wrap with the 16-bit counts passed in.
    void Add(uint64_t& total, uint32_t n, uint32_t limit, const Chunk& c) {
        total += n;
        if (total > limit) {
            Fail(ChunkFault::kTooLarge, c.begin, c.id);
        }
    }

    // The limit is inclusive: with a limit of 4 the fifth item fails. The caller's counter decides
    // the scope, the whole file for a member or one chunk for a local.
    void Count(uint32_t& counter, uint32_t limit, const Chunk& c) {
        if (++counter > limit) {
            Fail(ChunkFault::kTooManyItems, c.begin, c.id);
        }
    }

    void Mdata(const Chunk& c);
    void Kfdata(const Chunk& c);
    void Viewport(const Chunk& c);
    void ColorsF(const Chunk& c, uint32_t from);
    void Gradient(const Chunk& c);
    void Material(const Chunk& c);
    void Color(const Chunk& c);
    void Percent(const Chunk& c);
    void TextureMap(const Chunk& c);
    void NamedObject(const Chunk& c);
    void Mesh(const Chunk& c);
    void Light(const Chunk& c);
    void Node(const Chunk& c, NodeKind kind);
    uint32_t Track(const Chunk& c, TrackKind kind);
    void LinkNodes();

    ChunkInventory* inventory_;
    // Meshes, cameras and lights share this count and its limit.
    uint32_t objects_ = 0;
    uint32_t materials_ = 0;
    uint64_t faces_ = 0;
    uint64_t points_ = 0;
    // Texture coordinates have a total of their own, though it is held to the same limit as
    // points_.
    uint64_t texels_ = 0;
    uint32_t keys_ = 0;
    // Nodes of all keyframer chunks in file order. The order matters, because NodeLinker inserts
    // them in it.
    std::vector<NodeLink> nodes_;
    uint32_t kfNodes_ = 0;  // nodes of the current keyframer chunk
};

// Checks the top header before anything else: the size test comes first because the identifier and
// length reads need six bytes.
void Walker::Run() {
    if (size_ < kHeader) {
        Fail(ChunkFault::kFileTooShort, 0, 0);
    }
    const uint16_t id = Le16(data_);
    if (id != LIB3DS_M3DMAGIC) {
        Fail(ChunkFault::kNotMeshFile, 0, id);
    }
    // The length must match exactly, so the top chunk spans the whole image and each nested chunk
    // is bounded by it in turn.
    if (Le32(data_ + 2) != size_) {
        Fail(ChunkFault::kFileLength, 0, id);
    }
    const Chunk top{id, 0, size_};
    Children(top, kHeader, [&](const Chunk& k) {
        switch (k.id) {
            case LIB3DS_M3D_VERSION:
                Need(k, 4);
                break;
            case LIB3DS_MDATA:
                Mdata(k);
                break;
            case LIB3DS_KFDATA:
                Kfdata(k);
                break;
            // An unknown identifier is no fault, here or in the other handlers. Children has
            // checked its length; its contents stay unexamined.
            default:
                break;
        }
    });
    // Has to follow the walk, since a node may come before its parent in the file and can be
    // adopted only when that parent is inserted.
    LinkNodes();
}

void Walker::Mdata(const Chunk& c) {
    Children(c, c.begin + kHeader, [&](const Chunk& k) {
        switch (k.id) {
            case LIB3DS_MESH_VERSION:
            case LIB3DS_MASTER_SCALE:
            case LIB3DS_LO_SHADOW_BIAS:
            case LIB3DS_HI_SHADOW_BIAS:
            case LIB3DS_SHADOW_RANGE:
            case LIB3DS_SHADOW_FILTER:
            case LIB3DS_RAY_BIAS:
                Need(k, 4);
                break;
            case LIB3DS_SHADOW_MAP_SIZE:
            case LIB3DS_SHADOW_SAMPLES:
                Need(k, 2);
                break;
            case LIB3DS_O_CONSTS:
                Need(k, 12);
                break;
            case LIB3DS_VIEWPORT_LAYOUT:
            case LIB3DS_DEFAULT_VIEW:
                Viewport(k);
                break;
            case LIB3DS_AMBIENT_LIGHT:
            case LIB3DS_SOLID_BGND:
                ColorsF(k, k.begin + kHeader);
                break;
            case LIB3DS_BIT_MAP: {
                Cursor cur(*this, k);
                // The buffer size includes the NUL, so a bitmap name may have up to 63 characters.
                cur.String(64);
                break;
            }
            case LIB3DS_V_GRADIENT:
                Gradient(k);
                break;
            case LIB3DS_FOG:
            case LIB3DS_LAYER_FOG:
            case LIB3DS_DISTANCE_CUE: {
                Cursor cur(*this, k);
                // Sixteen bytes of fixed data precede the sub-chunks, so the child walk starts at
                // the cursor and not right behind the header.
                cur.Skip(16);
                ColorsF(k, cur.Pos());
                break;
            }
            case LIB3DS_MAT_ENTRY:
                Material(k);
                break;
            case LIB3DS_NAMED_OBJECT:
                NamedObject(k);
                break;
            default:
                break;
        }
    });
}

// Children holding float colours (ambient light, solid background, fog).
void Walker::ColorsF(const Chunk& c, uint32_t from) {
    // The start offset comes from the caller because fog chunks have fixed data before their
    // colours and the other users have none.
    Children(c, from, [&](const Chunk& k) {
        if (k.id == LIB3DS_COLOR_F || k.id == LIB3DS_LIN_COLOR_F) {
            Need(k, 12);
        }
    });
}

// lib3ds keeps the gradient's colours in arrays of three on its stack.
void Walker::Gradient(const Chunk& c) {
    Cursor cur(*this, c);
    cur.Skip(4);
    // Each of the two colour kinds has its own count, so three of one and three of the other pass
    // together, while a fourth of either kind fails.
    int gamma = 0;
    int linear = 0;
    Children(c, cur.Pos(), [&](const Chunk& k) {
        if (k.id == LIB3DS_COLOR_F || k.id == LIB3DS_LIN_COLOR_F) {
            int& n = k.id == LIB3DS_COLOR_F ? gamma : linear;
            if (++n > 3) {
                Fail(ChunkFault::kTooManyItems, k.begin, k.id);
            }
            Need(k, 12);
        }
    });
}

// Handles two layouts, told apart by the chunk's identifier: a viewport layout has 14 fixed bytes
// before its children, a default view starts with children at once. Both Mdata and Kfdata come
// here.
void Walker::Viewport(const Chunk& c) {
    if (c.id == LIB3DS_VIEWPORT_LAYOUT) {
        Cursor cur(*this, c);
        cur.Skip(14);
        // A local count, so the view limit holds for each layout chunk by itself and not for the
        // file.
        uint32_t views = 0;
        Children(c, cur.Pos(), [&](const Chunk& k) {
            if (k.id == LIB3DS_VIEWPORT_SIZE) {
                Need(k, 8);
            } else if (k.id == LIB3DS_VIEWPORT_DATA_3) {
                Count(views, kMaxViews, k);
                Need(k, 49);
            }
        });
        return;
    }
    Children(c, c.begin + kHeader, [&](const Chunk& k) {
        switch (k.id) {
            case LIB3DS_VIEW_TOP:
            case LIB3DS_VIEW_BOTTOM:
            case LIB3DS_VIEW_LEFT:
            case LIB3DS_VIEW_RIGHT:
            case LIB3DS_VIEW_FRONT:
            case LIB3DS_VIEW_BACK:
                Need(k, 16);
                break;
            case LIB3DS_VIEW_USER:
                Need(k, 32);
                break;
            case LIB3DS_VIEW_CAMERA:
                Need(k, 11);
                break;
            default:
                break;
        }
    });
}

void Walker::Material(const Chunk& c) {
    // Counted before the children are walked, so a material over the limit is refused without
    // looking inside it.
    Count(materials_, kMaxMaterials, c);
    Children(c, c.begin + kHeader, [&](const Chunk& k) {
        switch (k.id) {
            case LIB3DS_MAT_NAME: {
                Cursor cur(*this, k);
                cur.String(64);
                break;
            }
            case LIB3DS_MAT_AMBIENT:
            case LIB3DS_MAT_DIFFUSE:
            case LIB3DS_MAT_SPECULAR:
                Color(k);
                break;
            case LIB3DS_MAT_SHININESS:
            case LIB3DS_MAT_SHIN2PCT:
            case LIB3DS_MAT_TRANSPARENCY:
            case LIB3DS_MAT_XPFALL:
            case LIB3DS_MAT_SELF_ILPCT:
            case LIB3DS_MAT_REFBLUR:
                Percent(k);
                break;
            case LIB3DS_MAT_SHADING:
                Need(k, 2);
                break;
            case LIB3DS_MAT_WIRE_SIZE:
                Need(k, 4);
                break;
            case LIB3DS_MAT_ACUBIC:
                Need(k, 12);
                break;
            case LIB3DS_MAT_TEXMAP:
            case LIB3DS_MAT_TEXMASK:
            case LIB3DS_MAT_TEX2MAP:
            case LIB3DS_MAT_TEX2MASK:
            case LIB3DS_MAT_OPACMAP:
            case LIB3DS_MAT_OPACMASK:
            case LIB3DS_MAT_BUMPMAP:
            case LIB3DS_MAT_BUMPMASK:
            case LIB3DS_MAT_SPECMAP:
            case LIB3DS_MAT_SPECMASK:
            case LIB3DS_MAT_SHINMAP:
            case LIB3DS_MAT_SHINMASK:
            case LIB3DS_MAT_SELFIMAP:
            case LIB3DS_MAT_SELFIMASK:
            case LIB3DS_MAT_REFLMAP:
            case LIB3DS_MAT_REFLMASK:
                TextureMap(k);
                break;
            default:
                break;
        }
    });
}

// A colour comes as three bytes or as three floats, hence a minimum of 3 or 12 bytes depending on
// the child's identifier.
void Walker::Color(const Chunk& c) {
    Children(c, c.begin + kHeader, [&](const Chunk& k) {
        if (k.id == LIB3DS_COLOR_24 || k.id == LIB3DS_LIN_COLOR_24) {
            Need(k, 3);
        } else if (k.id == LIB3DS_COLOR_F || k.id == LIB3DS_LIN_COLOR_F) {
            Need(k, 12);
        }
    });
}

void Walker::Percent(const Chunk& c) {
    Children(c, c.begin + kHeader, [&](const Chunk& k) {
        if (k.id == LIB3DS_INT_PERCENTAGE) {
            Need(k, 2);
        }
    });
}

void Walker::TextureMap(const Chunk& c) {
    Children(c, c.begin + kHeader, [&](const Chunk& k) {
        switch (k.id) {
            case LIB3DS_INT_PERCENTAGE:
            case LIB3DS_MAT_MAP_TILING:
                Need(k, 2);
                break;
            case LIB3DS_MAT_MAPNAME: {
                Cursor cur(*this, k);
                cur.String(64);
                break;
            }
            case LIB3DS_MAT_MAP_TEXBLUR:
            case LIB3DS_MAT_MAP_USCALE:
            case LIB3DS_MAT_MAP_VSCALE:
            case LIB3DS_MAT_MAP_UOFFSET:
            case LIB3DS_MAT_MAP_VOFFSET:
            case LIB3DS_MAT_MAP_ANG:
                Need(k, 4);
                break;
            case LIB3DS_MAT_MAP_COL1:
            case LIB3DS_MAT_MAP_COL2:
            case LIB3DS_MAT_MAP_RCOL:
            case LIB3DS_MAT_MAP_GCOL:
            case LIB3DS_MAT_MAP_BCOL:
                // Three single-byte components, unlike the four-byte values above.
                Need(k, 3);
                break;
            default:
                break;
        }
    });
}

void Walker::NamedObject(const Chunk& c) {
    Cursor name(*this, c);
    // The name has no fixed length, so the children begin wherever this cursor stops. Finding the
    // NUL here is also what allows the name to be used as a C string below.
    name.String(64);
    const char* text = reinterpret_cast<const char*>(data_ + c.begin + kHeader);
    Children(c, name.Pos(), [&](const Chunk& k) {
        switch (k.id) {
            case LIB3DS_N_TRI_OBJECT:
                Count(objects_, kMaxObjects, k);
                Mesh(k);
                // Recorded after Mesh returns, so a mesh that fails adds no name. An object with
                // two mesh chunks is listed twice.
                if (inventory_) {
                    inventory_->meshNames.emplace_back(text);
                }
                break;
            case LIB3DS_N_CAMERA: {
                Count(objects_, kMaxObjects, k);
                Cursor cur(*this, k);
                // The fixed camera data comes first; the range chunk is an optional child behind
                // it.
                cur.Skip(32);
                Children(k, cur.Pos(), [&](const Chunk& r) {
                    if (r.id == LIB3DS_CAM_RANGES) {
                        Need(r, 8);
                    }
                });
                break;
            }
            case LIB3DS_N_DIRECT_LIGHT:
                Count(objects_, kMaxObjects, k);
                Light(k);
                break;
            default:
                break;
        }
    });
}

// Point and face arrays may come in either order and more than once, so the face indices cannot be
// compared with the point count while walking. The handler keeps the largest index of the latest
// face array and compares it at the end.
void Walker::Mesh(const Chunk& c) {
    // lib3ds keeps the last point and face arrays of a mesh and computes face
    // normals from them once the whole mesh is read.
    uint32_t points = 0;
    uint32_t faces = 0;
    // One maximum stands for all indices: if the largest is below the point count, so are the
    // others. Its offset is kept beside it for the report.
    uint32_t maxIndex = 0;
    uint32_t maxIndexAt = 0;
    Children(c, c.begin + kHeader, [&](const Chunk& k) {
        switch (k.id) {
            case LIB3DS_MESH_MATRIX: {
                Cursor cur(*this, k);
                // Twelve floats are needed. They must be finite, whereas Need would check only
                // that they are there.
                cur.Finite(12);
                break;
            }
            case LIB3DS_MESH_COLOR:
                Need(k, 1);
                break;
            case LIB3DS_POINT_ARRAY: {
                Cursor cur(*this, k);
                points = cur.U16();
                // Repeated arrays all add to the file total, even though only the last count is
                // kept for the index check.
                Add(points_, points, kMaxFilePoints, k);
                cur.Finite(3ull * points);
                break;
            }
            case LIB3DS_POINT_FLAG_ARRAY: {
                Cursor cur(*this, k);
                // The argument is evaluated before the call, so the count is consumed first and
                // the skip starts right behind it. A count of 5 takes 2 + 10 bytes.
                cur.Skip(2ull * cur.U16());
                break;
            }
            case LIB3DS_TEX_VERTS: {
                Cursor cur(*this, k);
                const uint32_t n = cur.U16();
                Add(texels_, n, kMaxFilePoints, k);
                cur.Finite(2ull * n);
                break;
            }
            case LIB3DS_MESH_TEXTURE_INFO:
                Need(k, 84);
                break;
            case LIB3DS_FACE_ARRAY: {
                Cursor cur(*this, k);
                faces = cur.U16();
                Add(faces_, faces, kMaxFileFaces, k);
                const uint32_t first = cur.Pos();
                // A face takes eight bytes: three 16-bit indices and one more 16-bit word that is
                // not examined. This check has to come before the loop, which reads the indices
                // straight from the image.
                cur.Skip(8ull * faces);
                // A later face array replaces an earlier one, so its maximum must start afresh;
                // otherwise indices of a discarded array could fail the mesh.
                maxIndex = 0;
                maxIndexAt = first;
                for (uint32_t f = 0; f < faces; ++f) {
                    for (uint32_t v = 0; v < 3; ++v) {
                        const uint32_t at = first + 8 * f + 2 * v;
                        const uint32_t index = Le16(data_ + at);
                        // Strictly greater, so the offset is that of the first place where the
                        // maximum occurs. If all indices are 0, it stays at the start of the face
                        // list.
                        if (index > maxIndex) {
                            maxIndex = index;
                            maxIndexAt = at;
                        }
                    }
                }
                if (faces == 0) {
                    break;  // lib3ds reads no sub-chunks of an empty face array
                }
                Children(k, cur.Pos(), [&](const Chunk& s) {
                    switch (s.id) {
                        case LIB3DS_SMOOTH_GROUP:
                            // One four-byte value for each face. The count comes from 16 bits, so
                            // the product is at most 262140 and cannot overflow.
                            Need(s, 4 * faces);
                            break;
                        case LIB3DS_MSH_MAT_GROUP: {
                            Cursor g(*this, s);
                            g.String(64);
                            const uint32_t count = g.U16();
                            const uint32_t list = g.Pos();
                            g.Skip(2ull * count);
                            for (uint32_t i = 0; i < count; ++i) {
                                // Face numbers start at 0: with 12 faces, 11 passes and 12 fails.
                                // Skip above has already covered the whole list.
                                if (Le16(data_ + list + 2 * i) >= faces) {
                                    Fail(ChunkFault::kMaterialFaceIndex, list + 2 * i, s.id);
                                }
                            }
                            break;
                        }
                        case LIB3DS_MSH_BOXMAP: {
                            Cursor g(*this, s);
                            // Six names stand back to back, each only as long as its text and NUL,
                            // so each one starts where the last ended.
                            for (int i = 0; i < 6; ++i) {
                                g.String(64);
                            }
                            break;
                        }
                        default:
                            break;
                    }
                });
                break;
            }
            default:
                break;
        }
    });
    // Without the test for faces, a mesh with neither faces nor points would fail, since 0 >= 0.
    // For 4 points and the faces 0 1 2 and 2 3 4, the maximum is 4, found 12 bytes into the list,
    // and 4 >= 4 fails.
    if (faces > 0 && maxIndex >= points) {
        Fail(ChunkFault::kFaceIndex, maxIndexAt, LIB3DS_FACE_ARRAY);
    }
}

void Walker::Light(const Chunk& c) {
    Cursor cur(*this, c);
    cur.Skip(12);
    Children(c, cur.Pos(), [&](const Chunk& k) {
        switch (k.id) {
            case LIB3DS_COLOR_F:
                Need(k, 12);
                break;
            case LIB3DS_DL_OUTER_RANGE:
            case LIB3DS_DL_INNER_RANGE:
            case LIB3DS_DL_MULTIPLIER:
                Need(k, 4);
                break;
            case LIB3DS_DL_SPOTLIGHT: {
                Cursor spot(*this, k);
                // A spotlight has 20 fixed bytes and then a child list of its own, one level below
                // that of the light.
                spot.Skip(20);
                Children(k, spot.Pos(), [&](const Chunk& s) {
                    switch (s.id) {
                        case LIB3DS_DL_SPOT_ROLL:
                        case LIB3DS_DL_SPOT_ASPECT:
                        case LIB3DS_DL_RAY_BIAS:
                            Need(s, 4);
                            break;
                        case LIB3DS_DL_LOCAL_SHADOW2:
                            Need(s, 10);
                            break;
                        case LIB3DS_DL_SPOT_PROJECTOR: {
                            Cursor p(*this, s);
                            p.String(64);
                            break;
                        }
                        default:
                            break;
                    }
                });
                break;
            }
            default:
                // The attenuation flag carries no data in files, although lib3ds
                // reads a float there; that read stays inside the file image.
                break;
        }
    });
}

void Walker::Kfdata(const Chunk& c) {
    kfNodes_ = 0;  // lib3ds numbers the nodes of each keyframer chunk from 0
    Children(c, c.begin + kHeader, [&](const Chunk& k) {
        switch (k.id) {
            case LIB3DS_KFHDR: {
                // The string in the middle makes the position of the last four bytes depend on its
                // length, so the parts are taken in order; 13 admits 12 characters and the NUL.
                Cursor cur(*this, k);
                cur.Skip(2);
                cur.String(13);
                cur.Skip(4);
                break;
            }
            case LIB3DS_KFSEG:
                Need(k, 8);
                break;
            case LIB3DS_KFCURTIME:
                Need(k, 4);
                break;
            case LIB3DS_VIEWPORT_LAYOUT:
            case LIB3DS_DEFAULT_VIEW:
                Viewport(k);
                break;
            case LIB3DS_AMBIENT_NODE_TAG:
                Node(k, NodeKind::kAmbient);
                break;
            case LIB3DS_OBJECT_NODE_TAG:
                Node(k, NodeKind::kObject);
                break;
            case LIB3DS_CAMERA_NODE_TAG:
                Node(k, NodeKind::kCamera);
                break;
            case LIB3DS_TARGET_NODE_TAG:
                Node(k, NodeKind::kTarget);
                break;
            case LIB3DS_LIGHT_NODE_TAG:
            // Plain lights and spotlights share one kind and therefore one set of tracks.
            case LIB3DS_SPOTLIGHT_NODE_TAG:
                Node(k, NodeKind::kLight);
                break;
            case LIB3DS_L_TARGET_NODE_TAG:
                // Node treats this kind like a camera target: of the tracks, only the position
                // track is examined.
                Node(k, NodeKind::kSpot);
                break;
            default:
                break;
        }
    });
}

void Walker::Node(const Chunk& c, NodeKind kind) {
    // The limit covers the nodes of the whole file, while kfNodes_ counts those of the current
    // keyframer chunk.
    if (nodes_.size() >= kMaxNodes) {
        Fail(ChunkFault::kTooManyItems, c.begin, c.id);
    }
    // lib3ds numbers the nodes in file order (in 16 bits) unless a node-id
    // chunk says otherwise; a node without header has parent 0 and no name.
    NodeLink link{static_cast<uint16_t>(kfNodes_++), 0, c.begin, c.id, {}};
    // Set once a morph track with at least one key has been seen in this node.
    bool morphKeys = false;
    const bool object = kind == NodeKind::kObject;
    const bool light = kind == NodeKind::kLight;
    const bool camera = kind == NodeKind::kCamera;
    // A chunk that does not belong to the node's kind is passed over, with only its length
    // checked. A rotation track in a camera node, for example, is never examined.
    Children(c, c.begin + kHeader, [&](const Chunk& k) {
        switch (k.id) {
            case LIB3DS_NODE_ID: {
                Cursor cur(*this, k);
                // Replaces the running number. If the chunk is repeated, the last one counts.
                link.id = cur.U16();
                break;
            }
            case LIB3DS_NODE_HDR: {
                Cursor cur(*this, k);
                link.name = reinterpret_cast<const char*>(data_ + cur.Pos());
                cur.String(64);
                cur.Skip(4);
                link.parent = cur.U16();
                break;
            }
            case LIB3DS_PIVOT:
                if (object) {
                    Cursor cur(*this, k);
                    cur.Finite(3);
                }
                break;
            case LIB3DS_INSTANCE_NAME:
                if (object) {
                    Cursor cur(*this, k);
                    cur.String(64);
                }
                break;
            case LIB3DS_BOUNDBOX:
                if (object) {
                    Need(k, 24);
                }
                break;
            case LIB3DS_MORPH_SMOOTH:
                if (object) {
                    Need(k, 4);
                }
                break;
            case LIB3DS_COL_TRACK_TAG:
                // Ambient and light nodes alone have a colour track; a light has a position track
                // as well.
                if (kind == NodeKind::kAmbient || light) {
                    Track(k, TrackKind::kLin3);
                }
                break;
            case LIB3DS_POS_TRACK_TAG:
                if (kind != NodeKind::kAmbient) {
                    Track(k, TrackKind::kLin3);
                }
                break;
            case LIB3DS_ROT_TRACK_TAG:
                if (object) {
                    Track(k, TrackKind::kQuat);
                }
                break;
            case LIB3DS_SCL_TRACK_TAG:
                if (object) {
                    Track(k, TrackKind::kLin3);
                }
                break;
            case LIB3DS_FOV_TRACK_TAG:
                if (camera) {
                    Track(k, TrackKind::kLin1);
                }
                break;
            case LIB3DS_ROLL_TRACK_TAG:
                if (camera || light) {
                    Track(k, TrackKind::kLin1);
                }
                break;
            case LIB3DS_HOT_TRACK_TAG:
            case LIB3DS_FALL_TRACK_TAG:
                if (light) {
                    Track(k, TrackKind::kLin1);
                }
                break;
            case LIB3DS_HIDE_TRACK_TAG:
                if (object) {
                    Track(k, TrackKind::kBool);
                }
                break;
            case LIB3DS_MORPH_TRACK_TAG:
                if (object) {
                    // lib3ds appends the keys of a second morph track through
                    // a pointer it never set.
                    const bool keys = Track(k, TrackKind::kMorph) > 0;
                    // Empty morph tracks do not count, so an empty one before or after a filled
                    // one passes. Only the second track with keys fails.
                    if (keys && morphKeys) {
                        Fail(ChunkFault::kRepeatedTrack, k.begin, k.id);
                    }
                    morphKeys = morphKeys || keys;
                }
                break;
            default:
                break;
        }
    });
    // Stored after the children have been walked, because they may still change the identifier,
    // parent and name.
    nodes_.push_back(link);
    if (inventory_) {
        inventory_->nodeIds.push_back(link.id);
    }
}

// Returns the number of keys.
uint32_t Walker::Track(const Chunk& c, TrackKind kind) {
    Cursor cur(*this, c);
    cur.Skip(2 + 4 + 4);  // flags and two unused words
    const uint32_t keyAt = cur.Pos();
    // Read as signed, so counts from 0x80000000 up turn negative and are refused below.
    const int32_t keys = static_cast<int32_t>(cur.U32());
    // The smallest key: frame, flags and the value without optional floats.
    uint32_t smallest = 6;
    // Adds the size of the bare value to the six bytes of frame and flags, giving 18 for three
    // floats. The test below then refuses hopeless counts before the loop: with 40 bytes left, two
    // such keys need 36 and pass, while three need 54 and fail.
    switch (kind) {
        case TrackKind::kBool:
            break;
        case TrackKind::kLin1:
            smallest += 4;
            break;
        case TrackKind::kLin3:
            smallest += 12;
            break;
        case TrackKind::kQuat:
            smallest += 16;
            break;
        case TrackKind::kMorph:
            smallest += 1;
            break;
    }
    // lib3ds inserts each key into a sorted list, so a track costs the square
    // of its key count: both the track and the whole file are capped.
    if (keys < 0 || static_cast<uint32_t>(keys) > kMaxKeysPerTrack ||
        static_cast<uint64_t>(keys) * smallest > c.end - cur.Pos() || keys_ + keys > kMaxKeysPerFile) {
        Fail(ChunkFault::kKeyCount, keyAt, c.id);
    }
    // Added only after the count has passed all its limits, so a refused track never enters the
    // file total.
    keys_ += static_cast<uint32_t>(keys);
    // The cursor still checks each key, because optional floats can make a key larger than the
    // smallest size assumed above.
    for (int32_t i = 0; i < keys; ++i) {
        cur.Skip(4);  // frame
        const uint16_t flags = cur.U16();
        // Each of the five low flag bits that is set adds one float before the value: flags of
        // 0x05 add two, eight bytes. Higher bits are ignored.
        cur.Finite(static_cast<uint32_t>(__builtin_popcount(flags & 0x1Fu)));
        switch (kind) {
            case TrackKind::kBool:
                break;
            case TrackKind::kLin1:
                cur.Finite(1);
                break;
            case TrackKind::kLin3:
                cur.Finite(3);
                break;
            case TrackKind::kQuat:
                cur.Finite(4);
                break;
            case TrackKind::kMorph:
                // A morph key holds a name of up to ten characters and its NUL. The empty name,
                // one byte, is the smallest value counted above.
                cur.String(11);
                break;
        }
    }
    return static_cast<uint32_t>(keys);
}

// lib3ds links each node it reads into its tree at once: under the first node
// (depth first) with the parent's identifier, or at the top, siblings sorted
// by name; then it re-links every top node whose parent identifier is the new
// node's, recursively, while walking a list those re-links change. Some
// identifier patterns make that recurse forever. So the same steps run here on
// a model of the tree, under a step budget and a recursion limit, and the
// result must be a proper tree no deeper than kMaxNodeDepth.
//
// The model keeps lib3ds's lists (and so its order of visits) and finds in
// them what lib3ds finds by scanning, faster: sibling lists stay sorted, so
// lib3ds's insertion point is the upper bound of the name; the re-linking scan
// changes nothing when no top node has the identifier as parent; and an
// identifier that only one linked node holds needs no depth-first search. A
// node that is not where lib3ds would unlink it from counts as a failure.
class NodeLinker {
  public:
    // Takes one list more than there are nodes: slot 0 is the top list and slot i + 1 holds the
    // children of node i. The links are only referenced and must outlive the linker.
    explicit NodeLinker(const std::vector<NodeLink>& links)
        : links_(links), n_(links.size()), lists_(links.size() + 1) {
        const uint64_t count = links.size();
        // Grows with the square of the node count, as repeated scans of the lists do: 1000 nodes
        // get 9000000 steps. The count is widened to 64 bits first, so the square is not cut off.
        budget_ = 1000000 + 8 * count * count;
    }

    // On failure, at names the node the fault was found at.
    bool Run(ChunkFault& fault, uint32_t& at) {
        for (uint32_t i = 0; i < n_.size(); ++i) {
            // Registered before the insertion, so the re-linking inside Insert can find the node
            // by its identifier as soon as it is linked.
            byId_[links_[i].id].push_back(static_cast<int32_t>(i));
            if (!Insert(static_cast<int32_t>(i))) {
                fault = ChunkFault::kNodeCycle;
                at = i;
                return false;
            }
        }
        return CheckForest(fault, at);
    }

  private:
    using Index = std::multimap<std::string_view, int32_t>;

    // The links are positions in n_, with -1 for none.
    struct Node {
        int32_t parent = -1, childs = -1, next = -1, prev = -1;
        bool linked = false;  // in a list (its parent's, or the top list)
        bool seen = false;    // inserted at least once
        Index::iterator at;   // its entry in the list's index
    };

    // Sibling list of a parent (-1: the top list).
    struct List {
        Index index;
        int32_t tail = -1;
    };

    // Counts one unit of work and returns false once the budget is spent; callers must then give
    // up.
    bool Step() { return ++steps_ <= budget_; }
    // Returns a reference, so Link and Unlink can change the first child of a node and the first
    // top node in the same way.
    int32_t& Head(int32_t parent) { return parent >= 0 ? n_[parent].childs : top_; }
    List& ListOf(int32_t parent) { return lists_[static_cast<size_t>(parent + 1)]; }

    // Whether the node hangs in the forest: linked, and so are its ancestors
    // up to a top node.
    bool Attached(int32_t x) const {
        for (uint32_t hops = 0; x >= 0; x = n_[x].parent) {
            // A chain of parents cannot be longer than the number of nodes, so more hops mean a
            // ring that would never reach -1.
            if (!n_[x].linked || ++hops > n_.size()) {
                return false;
            }
        }
        return true;
    }

    // lib3ds_file_node_by_id: the first node with the identifier, depth first.
    int32_t ById(uint16_t id, bool& ok) {
        // Returns -1 when no attached node has the identifier, and also when the budget runs out;
        // ok tells the two apart.
        const auto it = byId_.find(id);
        std::vector<int32_t> held;
        if (it != byId_.end()) {
            for (int32_t x : it->second) {
                // byId_ also lists the node now being inserted for the first time; seen keeps it
                // from being found as its own parent.
                if (n_[x].seen && Attached(x)) {
                    held.push_back(x);
                }
            }
        }
        // With one candidate the order of visits cannot matter, so the search below runs only for
        // duplicate identifiers.
        if (held.size() <= 1) {
            return held.empty() ? -1 : held[0];
        }
        std::vector<int32_t> stack;
        for (int32_t t = top_; t >= 0; t = n_[t].next) {
            stack.push_back(t);
            while (!stack.empty()) {
                const int32_t x = stack.back();
                stack.pop_back();
                if (!Step()) {
                    ok = false;
                    return -1;
                }
                // Tested when a node is taken from the stack, so a parent is compared before its
                // descendants.
                if (links_[x].id == id) {
                    return x;
                }
                const size_t mark = stack.size();
                for (int32_t c = n_[x].childs; c >= 0; c = n_[c].next) {
                    stack.push_back(c);
                }
                // The stack gives back the last entry first, so the new children are turned round:
                // A B C becomes C B A and A is visited first.
                std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
            }
        }
        return -1;
    }

    void Link(int32_t x, int32_t parent) {
        List& list = ListOf(parent);
        const std::string_view name = links_[x].name;
        // lib3ds walks the list to the first sibling named after the node.
        const Index::iterator after = list.index.upper_bound(name);
        const int32_t next = after == list.index.end() ? -1 : after->second;
        // With no successor the node goes to the end, and the tail kept for the list saves a walk
        // to find it. The upper bound puts a node behind siblings of the same name.
        const int32_t prev = next >= 0 ? n_[next].prev : list.tail;
        Node& node = n_[x];
        node.parent = parent;
        node.next = next;
        node.prev = prev;
        (prev >= 0 ? n_[prev].next : Head(parent)) = x;
        (next >= 0 ? n_[next].prev : list.tail) = x;
        // The hint keeps entries with equal names in the same order as the sibling list, which the
        // next upper bound depends on.
        node.at = list.index.emplace_hint(after, name, x);
        node.linked = true;
        node.seen = true;
        // Counts top nodes by the parent they ask for, which tells Insert whether a scan of the
        // top list can find anything.
        if (parent < 0) {
            ++topParents_[links_[x].parent];
        }
    }

    // Takes the node out of its list but leaves its children attached to it, so the subtree moves
    // along. The node's own parent and sibling fields keep their old values; only linked says that
    // they no longer hold.
    void Unlink(int32_t x) {
        Node& node = n_[x];
        List& list = ListOf(node.parent);
        (node.prev >= 0 ? n_[node.prev].next : Head(node.parent)) = node.next;
        (node.next >= 0 ? n_[node.next].prev : list.tail) = node.prev;
        list.index.erase(node.at);
        node.linked = false;
        if (node.parent < 0) {
            --topParents_[links_[x].parent];
        }
    }

    // lib3ds_file_insert_node.
    bool Insert(int32_t x) {
        // The recursion limit stops patterns that never settle. A lone node with identifier 5 and
        // parent 5 goes to the top, matches itself as a waiting child, is unlinked and inserted
        // again, and so on until this test fails.
        if (++depth_ > kMaxNodeDepth || !Step()) {
            return false;
        }
        bool ok = true;
        const NodeLink& l = links_[x];
        const int32_t parent = l.parent != kNoParent ? ById(l.parent, ok) : -1;
        if (!ok) {
            return false;
        }
        Link(x, parent);
        // Adopts nodes that came before their parent. If identifier 1 with parent 0 is read first,
        // it waits at the top; when identifier 0 arrives, the scan moves it below. Identifier
        // 65535 is left out because as a parent it means none.
        if (l.id != kNoParent && topParents_[l.id] > 0) {
            for (int32_t c = top_, after; c >= 0; c = after) {
                if (!Step()) {
                    return false;
                }
                // Read before the node is moved, since linking it elsewhere overwrites its next
                // field.
                after = n_[c].next;
                if (links_[c].parent == l.id) {
                    // lib3ds_file_remove_node, then the insertion again.
                    if (!n_[c].linked) {
                        return false;
                    }
                    Unlink(c);
                    if (!Insert(c)) {
                        return false;
                    }
                }
            }
        }
        // Lowered on success only. A failure leaves it raised, which does no harm because Run
        // stops at the first one.
        --depth_;
        return true;
    }

    // Every node exactly once in the forest, with the parent it is listed
    // under, no deeper than the limit.
    bool CheckForest(ChunkFault& fault, uint32_t& at) {
        // Marked when a node is pushed, not when it is visited, so a ring in a sibling list meets
        // a marked node and ends the loop.
        std::vector<uint8_t> seen(n_.size(), 0);
        std::vector<std::pair<int32_t, uint32_t>> stack;
        size_t count = 0;
        for (int32_t t = top_; t >= 0; t = n_[t].next) {
            if (seen[t] || n_[t].parent != -1) {
                return Tangled(t, fault, at);
            }
            seen[t] = 1;
            // Top nodes have depth 1, so a hierarchy of exactly kMaxNodeDepth levels still passes.
            stack.emplace_back(t, 1);
            while (!stack.empty()) {
                const auto [x, d] = stack.back();
                stack.pop_back();
                ++count;
                if (d > kMaxNodeDepth) {
                    fault = ChunkFault::kNodeDepth;
                    at = static_cast<uint32_t>(x);
                    return false;
                }
                for (int32_t c = n_[x].childs; c >= 0; c = n_[c].next) {
                    if (seen[c] || n_[c].parent != x) {
                        return Tangled(c, fault, at);
                    }
                    seen[c] = 1;
                    stack.emplace_back(c, d + 1);
                }
            }
        }
        // Nodes cut off from the top list are never visited, so a short count is their only trace.
        // The first unmarked one in file order is reported.
        if (count != n_.size()) {
            for (uint32_t i = 0; i < n_.size(); ++i) {
                if (!seen[i]) {
                    return Tangled(static_cast<int32_t>(i), fault, at);
                }
            }
        }
        return true;
    }

    // Returns false in each case, so a caller can set the fault and leave in one statement.
    static bool Tangled(int32_t x, ChunkFault& fault, uint32_t& at) {
        fault = ChunkFault::kNodeCycle;
        at = static_cast<uint32_t>(x);
        return false;
    }

    const std::vector<NodeLink>& links_;
    std::vector<Node> n_;
    std::vector<List> lists_;
    // Node positions for each identifier, in file order, whether or not the node is linked at the
    // moment.
    std::unordered_map<uint16_t, std::vector<int32_t>> byId_;
    std::unordered_map<uint16_t, int32_t> topParents_;  // top nodes per parent identifier
    int32_t top_ = -1;
    // How deeply Insert is nested, not the depth of a node in the tree, though both are held to
    // kMaxNodeDepth.
    uint32_t depth_ = 0;
    uint64_t steps_ = 0;
    uint64_t budget_ = 0;
};

// Turns the position of the failing node into its file offset and chunk identifier, so tree faults
// are reported like all others. With no nodes there is nothing to link and the check passes.
void Walker::LinkNodes() {
    ChunkFault fault = ChunkFault::kNone;
    uint32_t at = 0;
    if (!NodeLinker(nodes_).Run(fault, at)) {
        Fail(fault, nodes_[at].offset, nodes_[at].tag);
    }
}

}  // namespace

// Names and identifiers are added to the inventory as the walk meets them, and nothing is taken
// back on a fault, so after a failure it may hold part of the file's contents.
ChunkCheck ValidateChunkTree(const uint8_t* data, size_t size, ChunkInventory* inventory) {
    // Offsets and chunk lengths have 32 bits, so a larger image could never match its own length
    // field. Refusing it here keeps the cast below from cutting the size.
    if (size > UINT32_MAX) {
        return ChunkCheck{ChunkFault::kFileLength, 0, static_cast<uint16_t>(data[0] | (data[1] << 8))};
    }
    try {
        Walker walker(data, static_cast<uint32_t>(size), inventory);
        walker.Run();
    } catch (const Failure& failure) {
        return failure.check;
    }
    return ChunkCheck{};
}

// Returns string literals, which the caller must not free. Without a default case a compiler can
// warn about an enumerator left out, and the last return covers values outside the enumeration.
const char* ChunkFaultName(ChunkFault fault) {
    switch (fault) {
        case ChunkFault::kNone:
            return "no fault";
        case ChunkFault::kFileTooShort:
            return "file shorter than a chunk header";
        case ChunkFault::kNotMeshFile:
            return "top chunk is not a 3DS main chunk";
        case ChunkFault::kFileLength:
            return "top chunk length differs from the file size";
        case ChunkFault::kChunkLength:
            return "chunk length outside its parent";
        case ChunkFault::kTrailingBytes:
            return "bytes after the last sub-chunk";
        case ChunkFault::kPayloadShort:
            return "chunk data longer than the chunk";
        case ChunkFault::kBadString:
            return "unterminated or overlong string";
        case ChunkFault::kFaceIndex:
            return "face index past the point array";
        case ChunkFault::kMaterialFaceIndex:
            return "material group face index past the face array";
        case ChunkFault::kKeyCount:
            return "bad key count";
        case ChunkFault::kNotFinite:
            return "non-finite number";
        case ChunkFault::kTooManyItems:
            return "too many objects, materials, nodes or views";
        case ChunkFault::kTooLarge:
            return "more faces or points than can be read";
        case ChunkFault::kRepeatedTrack:
            return "second morph track with keys in one node";
        case ChunkFault::kNodeCycle:
            return "keyframer nodes that lib3ds cannot link into a tree";
        case ChunkFault::kNodeDepth:
            return "keyframer hierarchy too deep";
    }
    return "unknown fault";
}
