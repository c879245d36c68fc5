// Writes the seed corpus of fuzz_3ds into the folder given as argument:
//   make_3ds_seeds fuzz/3ds/corpus/fuzz_3ds
// Each seed is a small file touching a different part of lib3ds's grammar.
//
//   make_3ds_seeds --expand input output
// writes the 3DS file the fuzz target builds from a generator input, so that
// a crash found through the generator can be kept as a file.

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/3ds/Generator3ds.h"
#include "plugins/3ds/ChunkBuilder.h"

namespace {

// Four corners of a unit square in the plane z = 0, as x, y, z triples: (0,0), (1,0), (0,1) and
// (1,1). Faces index them in this order.
const std::vector<float> kQuad = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};

// A complete mesh of two triangles, 0 1 2 and 1 3 2, both counter-clockwise seen from +z. Its
// counts are written by hand and must match the data: 4 texture pairs, which repeat the corners' x
// and y, and 2 faces in the material group. The smoothing masks 1 and 6 share no bit, so the
// triangles belong to different groups. The matrix has unit axes and an origin at (2, 0, 0).
Chunk QuadObject(const std::string& name, const std::string& material) {
    return Object(name, {Points(kQuad), Chunk(LIB3DS_TEX_VERTS).U16(4).F32s({0, 0, 1, 0, 0, 1, 1, 1}),
                         MeshMatrix({1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0}),
                         Faces({0, 1, 2, 1, 3, 2})
                             .Child(Chunk(LIB3DS_SMOOTH_GROUP).U32(1).U32(6))
                             .Child(Chunk(LIB3DS_MSH_MAT_GROUP).Str(material).U16(2).U16(0).U16(1))});
}

// The name must equal the one given to QuadObject for the mesh's material group to find it. The
// diffuse colour is stored as three bytes, the shininess as a whole percentage. The opacity map
// has only a file name, without the percentage and tiling of the texture map, so both a full and a
// sparse map chunk occur. The images are only named; this program writes none.
Chunk Material(const std::string& name, const std::string& map) {
    return std::move(
        Chunk(LIB3DS_MAT_ENTRY)
            .Child(Chunk(LIB3DS_MAT_NAME).Str(name))
            .Child(Chunk(LIB3DS_MAT_DIFFUSE).Child(Chunk(LIB3DS_COLOR_24).U8(200).U8(100).U8(50)))
            .Child(Chunk(LIB3DS_MAT_SHININESS).Child(Chunk(LIB3DS_INT_PERCENTAGE).U16(25)))
            .Child(Chunk(LIB3DS_MAT_TEXMAP)
                       .Child(Chunk(LIB3DS_INT_PERCENTAGE).U16(100))
                       .Child(Chunk(LIB3DS_MAT_MAPNAME).Str(map))
                       .Child(Chunk(LIB3DS_MAT_MAP_TILING).U16(0x102)))
            .Child(Chunk(LIB3DS_MAT_OPACMAP).Child(Chunk(LIB3DS_MAT_MAPNAME).Str("alpha.png"))));
}

// The folder must already exist, since fopen creates files but not directories. A file of the same
// name is replaced. Binary mode keeps the bytes unchanged on platforms that translate line ends.
void Save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace

// Exit codes: 0 when done, 1 when the output of --expand cannot be opened, 2 for a wrong number of
// arguments.
int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--expand") {
        std::vector<uint8_t> input;
        if (FILE* f = std::fopen(argv[2], "rb")) {
            // An int, not a char, so that the byte 0xFF (255) stays distinct from EOF, which is
            // negative.
            int c;
            while ((c = std::fgetc(f)) != EOF) {
                input.push_back(static_cast<uint8_t>(c));
            }
            std::fclose(f);
        }
        // An empty input still gives a file, the bare six-byte main chunk.
        const std::vector<uint8_t> file = Generate3ds(input.data(), input.size());
        if (FILE* f = std::fopen(argv[3], "wb")) {
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
            return 0;
        }
        return 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // The smallest mesh seed. Its material group names "red", but the file has no such material,
    // so the reference stays open.
    Save(dir, "quad.3ds", File({QuadObject("quad", "red")}));
    // The same mesh with its material present, placed ahead of the object that refers to it.
    Save(dir, "materials.3ds", File({Material("red", "red.png"), QuadObject("quad", "red")}));
    // Node 0 is a dummy without a parent, node 1 hangs under it and node 2 under node 1, a chain
    // three levels deep. Node 3 has no parent (65535) and uses mesh "b" a second time; the
    // instance names "i1" and "i2" tell the two apart.
    Save(dir, "hierarchy.3ds",
         File({QuadObject("a", "m"), QuadObject("b", "m")},
              {Chunk(LIB3DS_KFHDR).U16(5).Str("SCENE").U32(100),
               KfObject("$$$DUMMY", 0, 65535, {Chunk(LIB3DS_INSTANCE_NAME).Str("grp"), PosTrack(1, 2, 3)}),
               KfObject("a", 1, 0,
                        {Chunk(LIB3DS_PIVOT).F32s({0.5f, 0, 0}), PosTrack(0, 1, 0), RotTrack(0.5f, 0, 0, 1),
                         SclTrack(2, 2, 2)}),
               KfObject("b", 2, 1, {Chunk(LIB3DS_INSTANCE_NAME).Str("i1")}),
               KfObject("b", 3, 65535, {Chunk(LIB3DS_INSTANCE_NAME).Str("i2")})}));
    // Keys with every optional float, bool and morph tracks.
    Save(dir, "tracks.3ds",
         File({QuadObject("a", "m")},
              {KfObject("a", 0, 65535,
                        {std::move(Track(LIB3DS_POS_TRACK_TAG, 2)
                                       .I32(0)
                                       .U16(0x1F)
                                       .F32s({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0, 0, 0})
                                       .I32(10)
                                       .U16(0)
                                       .F32s({1, 1, 1})),
                         std::move(Track(LIB3DS_HIDE_TRACK_TAG, 1).I32(5).U16(0)),
                         std::move(Track(LIB3DS_MORPH_TRACK_TAG, 1).I32(0).U16(0).Str("a"))})}));
    // Camera, light and a mesh hung under the camera.
    Save(dir, "scene.3ds",
         File({Chunk(LIB3DS_NAMED_OBJECT)
                   .Str("cam")
                   .Child(Chunk(LIB3DS_N_CAMERA)
                              .F32s({0, 0, 10, 0, 0, 0, 0, 50})
                              .Child(Chunk(LIB3DS_CAM_RANGES).F32s({1, 100}))),
               Chunk(LIB3DS_NAMED_OBJECT)
                   .Str("lamp")
                   .Child(Chunk(LIB3DS_N_DIRECT_LIGHT)
                              .F32s({5, 5, 5})
                              .Child(Chunk(LIB3DS_COLOR_F).F32s({1, 1, 1}))
                              .Child(Chunk(LIB3DS_DL_SPOTLIGHT)
                                         .F32s({0, 0, 0, 30, 40})
                                         .Child(Chunk(LIB3DS_DL_SPOT_ROLL).F32(0)))),
               QuadObject("q", "m")},
              {std::move(Chunk(LIB3DS_CAMERA_NODE_TAG)
                             .Child(Chunk(LIB3DS_NODE_ID).U16(0))
                             .Child(NodeHeader("cam", 65535))
                             .Child(PosTrack(0, 0, 10))
                             .Child(std::move(Track(LIB3DS_FOV_TRACK_TAG, 1).I32(0).U16(0).F32(45)))),
               KfObject("q", 1, 0),
               std::move(Chunk(LIB3DS_LIGHT_NODE_TAG)
                             .Child(Chunk(LIB3DS_NODE_ID).U16(2))
                             .Child(NodeHeader("lamp", 65535))
                             .Child(PosTrack(5, 5, 5)))}));
    // Editor settings lib3ds reads: background, fog, shadows, viewports.
    Save(
        dir, "settings.3ds",
        File(
            {Chunk(LIB3DS_MASTER_SCALE).F32(1),
             Chunk(LIB3DS_AMBIENT_LIGHT).Child(Chunk(LIB3DS_LIN_COLOR_F).F32s({0.1f, 0.1f, 0.1f})),
             Chunk(LIB3DS_BIT_MAP).Str("sky.png"),
             Chunk(LIB3DS_V_GRADIENT)
                 .F32(0.5f)
                 .Child(Chunk(LIB3DS_COLOR_F).F32s({1, 0, 0}))
                 .Child(Chunk(LIB3DS_COLOR_F).F32s({0, 1, 0})),
             Chunk(LIB3DS_FOG).F32s({1, 0, 100, 1}).Child(Chunk(LIB3DS_LIN_COLOR_F).F32s({0.5f, 0.5f, 0.5f})),
             Chunk(LIB3DS_SHADOW_MAP_SIZE).U16(512),
             Chunk(LIB3DS_VIEWPORT_LAYOUT)
                 .U16(0)
                 .U16(0)
                 .U16(0)
                 .U16(0)
                 .U16(0)
                 .U16(0)
                 .U16(0)
                 .Child(Chunk(LIB3DS_VIEWPORT_SIZE).U16(0).U16(0).U16(640).U16(480))
                 .Child(Chunk(LIB3DS_VIEWPORT_DATA_3)
                            .Raw(std::string(38, '\0'))
                            .Raw(std::string("Camera01\0\0\0", 11))),
             Chunk(LIB3DS_DEFAULT_VIEW).Child(Chunk(LIB3DS_VIEW_USER).F32s({0, 0, 0, 100, 30, 20, 0, 0})),
             QuadObject("q", "m")}));
    // Inputs for the target's generator (anything not starting with the
    // main chunk's magic): a counting pattern and pseudo-random bytes.
    std::vector<uint8_t> counting(512), noise(2048);
    // Gives 1, 8, 15 and so on, wrapping modulo 256. As 7 is odd, each run of 256 bytes holds
    // every value once, so the 512 bytes hold each twice. The first byte is 1, not the 0x4D a 3DS
    // file starts with.
    for (size_t i = 0; i < counting.size(); ++i) {
        counting[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    // A fixed start value makes every run write the same noise file, so the corpus stays
    // reproducible.
    uint32_t x = 12345;
    for (uint8_t& b : noise) {
        // A linear congruential step; the unsigned overflow is well defined and reduces modulo
        // 2^32.
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a sequence repeat after very few
        // steps. The first byte is 220, so this seed does not look like a 3DS file either.
        b = static_cast<uint8_t>(x >> 16);
    }
    // These two hold generator input rather than chunks; --expand shows the 3DS file that such
    // bytes produce.
    Save(dir, "generator-counting.bin", counting);
    Save(dir, "generator-noise.bin", noise);
    return 0;
}
