// The project file: golden files of the versions the reader branches on,
// the rejections, every prefix of a valid file, and a full round trip of a
// project moved to another folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "ProjectFixtures.h"
#include "common/Fixtures.h"
#include "kernel/GeomObject.h"
#include "kernel/StreamIO.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "mapping/ControlPointList.h"
#include "mapping/Gizmo.h"
#include "project/TextureImage.h"

namespace {

using prjtest::Bytes;
using prjtest::ProjectTest;

// Pieces of golden files.
Bytes Header(uint16_t version, uint32_t layers) {
    // The four bytes of the signature come first, then the version and the layer count. The layer
    // count belongs to the header, so a test that passes n here must append n layer records before
    // the info list.
    Bytes b;
    b.U8(0x74).U8(0xC9).U8(0x3F).U8(0x8D).U16(version).U32(layers);
    return b;
}

// A layer record: an empty control-point list, a gizmo, flags, a texture.
Bytes LayerRecordBytes(uint16_t version, uint32_t index, uint16_t type, uint32_t flags) {
    Bytes b;
    // The zero is the number of control points, so no point records follow it. Versions below 8
    // have no base name here, and the reader then falls back to "CtrlPt".
    b.U32(index).U32(0);
    if (version >= 8) b.Str("Base");
    b.U32(1).U32(1);
    // The gizmo is moved along x by the layer index, which makes records distinguishable after
    // loading: layer 1 must come back with a translation of (1, 0, 0), not the one of layer 0.
    b.U32(index).U16(type).Mat(TransMatrix(Point3f(float(index), 0, 0)));
    b.U32(flags).Str("");
    return b;
}

// Builds the info list in the order given, which need not be the layer order: {{1, "Back"}, {0,
// "Front"}} puts the info of layer 1 first. The tests rely on that order being kept.
Bytes InfoList(uint16_t version, const std::vector<std::pair<uint32_t, std::string>>& infos) {
    Bytes b;
    // Below version 272 the list has an extra preamble and one extra byte before each info. The
    // values are arbitrary fillers that the reader has to step over, so a wrong skip length shifts
    // everything after them.
    if (version < 272) b.Str("legacy").U32(7).U16(1).U16(2);
    b.U32(static_cast<uint32_t>(infos.size()));
    for (const auto& [index, name] : infos) {
        if (version < 272) b.U8(0xAA);
        // Every info gets opacity 0.5 and alpha source 0. A test that needs another alpha source
        // has to write the info by hand, as the bad alpha case does.
        b.U32(index).Str(name).F32(0.5f).U16(0);
    }
    return b;
}

// Window layout with one model window, panel counters, colours, global map.
Bytes Trailing(uint16_t version) {
    Bytes b;
    // Each early return matches a version in which the file simply ended sooner. The sections are
    // cumulative, so a version 4 file has the layout, counters and colours but no global map.
    if (version < 2) return b;
    // Maximised flag, panel state flag, one more byte, then the panel rectangle 1, 2, 3, 4. The
    // distinct numbers let a test notice a field read from the wrong place.
    b.U8(1).U8(3).U8(0).I32(1).I32(2).I32(3).I32(4);
    // Texture windows have no count. Each starts with its layer index, and -1 in place of an index
    // ends the list.
    b.I32(-1);  // no texture windows
    b.U32(1).Mat(TransMatrix(Point3f(0, 0, -5)));
    // Version 7 added these per-window settings between the camera and the window's placement.
    // Without the version check the placement of an older file would be read from the wrong
    // offset.
    if (version >= 7) b.U8(1).F32(45.0f).U8(0).U8(1).U8(0);
    b.U8(1).U8(0).I32(10).I32(20).I32(300).I32(400);
    if (version < 3) return b;
    b.U32(7).U32(9);
    if (version < 4) return b;
    // Version 5 appended a twelfth colour, gizmoCorner. A version 4 file leaves that preference as
    // it was.
    const uint32_t colors = version >= 5 ? 12 : 11;
    // The third component encodes the position in the list: the fifth colour has 4/16 and the
    // twelfth 11/16. Sixteenths are exact in a float, so the tests can compare with ==.
    for (uint32_t i = 0; i < colors; ++i) b.Point(0.5f, 0.25f, float(i) / 16);
    if (version < 6) return b;
    // Width, height, the colours-set flag, base and background colour, image format and output
    // file. The colours are floats here but bytes in the settings, so red (1, 0, 0) is expected
    // back as 255 in the first component.
    b.U32(1024).U32(768).U8(1).Point(1, 0, 0).Point(0, 0, 1).U32(prjfmt::kImageFormatId).Str("/tmp/map.prji");
    return b;
}

// The document's stream, which reads the file, and a mapped one.
constexpr uint16_t kStreamModes[] = {FStream::kRead | FStream::kSequential, FStream::kRead};

// Fixture for tests that assemble a project file byte by byte. They go straight to RestoreFrom
// instead of OpenDocument, because OpenDocument turns a failure into a message box and the
// exception code would be lost.
class ProjectFileTest : public ProjectTest {
  protected:
    // Reads bytes as a project file of this test's folder, through a stream
    // that reads the file as the document does or through a mapped one.
    void Load(const std::string& bytes, uint16_t mode = FStream::kRead | FStream::kSequential) {
        const std::string path = dir.File("golden.ovp");
        prjtest::WriteFile(path, bytes);
        FStream in(String(path.c_str()), mode);
        // The project gets the path before it reads, so that it knows which folder the file is in
        // while RestoreFrom runs.
        project().projectPath = String(path.c_str());
        project().RestoreFrom(in);
    }
    // Returns the code of the exception that the load threw, or kNoError if it succeeded. An
    // exception of another type is not caught and fails the test.
    FException::ExCode LoadError(const std::string& bytes,
                                 uint16_t mode = FStream::kRead | FStream::kSequential) {
        try {
            Load(bytes, mode);
        } catch (const FException& e) {
            // A refused file must not leave a half-loaded project behind. These checks run for
            // every rejected input, including each short prefix in the prefix test.
            EXPECT_EQ(project().NumLayers(), 0u);
            EXPECT_EQ(project().layerInfos.Count(), 0u);
            return e.code;
        }
        return FException::kNoError;
    }
    // Lists the infos in stored order as name=layer index, each followed by a space, for example
    // "Back=1 Front=0 ". One comparison then covers names, indices and order, and the trailing
    // space belongs to the expected text.
    std::string InfoNames() {
        std::string s;
        for (const LayerInfo* info : project().layerInfos) {
            s += std::string(info->name.CStr()) + "=" + std::to_string(info->layerIndex) + " ";
        }
        return s;
    }
};

TEST_F(ProjectFileTest, Version1HasLayersInfosAndModelOnly) {
    Bytes file = Header(1, 2);
    file.Append(LayerRecordBytes(1, 0, Planar, 0x02)).Append(LayerRecordBytes(1, 1, Spherical, 0x30));
    file.Append(InfoList(1, {{1, "Back"}, {0, "Front"}}));
    file.Str("");              // model file (no kind byte): none
    file.Append(Trailing(7));  // present in the bytes, but not read for version 1
    // Preferences are global rather than part of the project, so the value is taken before the
    // load and compared afterwards. A fixed expected colour would depend on which tests ran
    // earlier.
    const Point3f background = ThePreferences().background;
    Load(file.s);
    ASSERT_EQ(project().NumLayers(), 2u);
    EXPECT_EQ(InfoNames(), "Back=1 Front=0 ");
    EXPECT_EQ(project().Layer(0).flags, uint32_t{kLayerTileU});
    EXPECT_EQ(project().Layer(1).flags, uint32_t{kLayerRelax});  // unknown flag bits dropped
    EXPECT_EQ(project().Layer(1).gizmo->type, Spherical);
    EXPECT_EQ(project().Layer(1).gizmo->xform, TransMatrix(Point3f(1, 0, 0)));
    EXPECT_STREQ(project().Layer(0).controlPoints->baseName.CStr(), "CtrlPt");
    EXPECT_EQ(project().FindLayerInfo(0)->opacity, 0.5f);
    EXPECT_EQ(project().model, nullptr);
    // The trailing bytes hold 7 for this counter. Seeing 1 instead shows that the section was left
    // unread.
    EXPECT_EQ(project().panelState.newLayerCounter, 1u);
    EXPECT_EQ(ThePreferences().background, background);
    EXPECT_TRUE(project().windowLayout.modelWindows.empty());
}

TEST_F(ProjectFileTest, Version4HasElevenColoursAndTextureViewStates) {
    Bytes file = Header(4, 1);
    file.Append(LayerRecordBytes(4, 0, Planar, 0)).Append(InfoList(4, {{0, "L"}})).Str("");
    file.U8(0).U8(0).U8(0).I32(0).I32(0).I32(0).I32(0);
    // One texture window: layer index 0, the two placement flags, the rectangle 5 to 8, the zoom
    // as the fraction 3/2, and the scroll offsets -10 and 20.
    file.I32(0).U8(1).U8(1).I32(5).I32(6).I32(7).I32(8).U16(3).U16(2).I32(-10).I32(20);  // layer 0's window
    file.I32(-1).U32(0);
    file.U32(4).U32(1);
    // Eleven colours and then the end of the file, which is where a version 4 file stops. Reading
    // a twelfth would run past the end.
    for (uint32_t i = 0; i < 11; ++i) file.Point(0.5f, 0.5f, 0.5f);
    const Point3f corner = ThePreferences().gizmoCorner;
    Load(file.s);
    ASSERT_EQ(project().windowLayout.textureWindows.size(), 1u);
    const TextureWindowState& w = project().windowLayout.textureWindows[0];
    EXPECT_EQ(w.placement.minimised, 1);
    EXPECT_EQ(w.placement.rect[3], 8);
    EXPECT_EQ(w.zoomNumerator, 3);
    EXPECT_EQ(w.zoomDenominator, 2);
    EXPECT_EQ(w.scrollX, -10);
    EXPECT_EQ(project().panelState.newLayerCounter, 4u);
    EXPECT_EQ(ThePreferences().gizmoSeam, Point3f(0.5f, 0.5f, 0.5f));
    // The corner colour must equal the value saved before the load, because version 4 has no entry
    // for it.
    EXPECT_EQ(ThePreferences().gizmoCorner, corner);
}

// Version 7 has all trailing sections but still the older forms of the layer record, info list and
// model section. Checking values up to the last field, the output file, shows that no earlier
// section was read with a wrong length.
TEST_F(ProjectFileTest, Version7ReadsEverySectionWithTheLegacyInfoList) {
    Bytes file = Header(7, 1);
    file.Append(LayerRecordBytes(7, 0, Cylindrical, 0)).Append(InfoList(7, {{0, "Only"}})).Str("");
    file.Append(Trailing(7));
    Load(file.s);
    EXPECT_EQ(InfoNames(), "Only=0 ");
    EXPECT_STREQ(project().Layer(0).controlPoints->baseName.CStr(), "CtrlPt");
    const WindowLayout& layout = project().windowLayout;
    EXPECT_EQ(layout.maximised, 1);
    EXPECT_EQ(layout.panelStateFlag, 3);
    EXPECT_EQ(layout.panelRect[3], 4);
    ASSERT_EQ(layout.modelWindows.size(), 1u);
    EXPECT_EQ(layout.modelWindows[0].camera, TransMatrix(Point3f(0, 0, -5)));
    EXPECT_EQ(layout.modelWindows[0].setting1, 45.0f);
    EXPECT_EQ(layout.modelWindows[0].setting3, 1);
    EXPECT_EQ(layout.modelWindows[0].placement.rect[2], 300);
    EXPECT_EQ(project().panelState.newLayerCounter, 7u);
    EXPECT_EQ(project().panelState.secondCounter, 9u);
    // The file lists the colours in declaration order: wireSelUnaff is fifth.
    EXPECT_EQ(ThePreferences().wireSelUnaff, Point3f(0.5f, 0.25f, 4.0f / 16));
    EXPECT_EQ(ThePreferences().gizmoCorner, Point3f(0.5f, 0.25f, 11.0f / 16));
    const GlobalMapSettings& gmg = TheGlobalMapSettings();
    EXPECT_EQ(gmg.width, 1024u);
    EXPECT_EQ(gmg.colorsSet, 1);
    EXPECT_EQ(gmg.baseColor[0], 255);
    EXPECT_EQ(gmg.backgroundColor[2], 255);
    EXPECT_STREQ(gmg.outputFile.CStr(), "/tmp/map.prji");
}

TEST_F(ProjectFileTest, Version8ControlPointListsStoreTheirBaseName) {
    Bytes file = Header(8, 1);
    file.Append(LayerRecordBytes(8, 0, Planar, 0)).Append(InfoList(8, {{0, "L"}})).Str("");
    file.Append(Trailing(8));
    Load(file.s);
    // The stored name replaces the default. The same record in version 7 gives "CtrlPt", so these
    // two tests pin down the version at which the field appears.
    EXPECT_STREQ(project().Layer(0).controlPoints->baseName.CStr(), "Base");
}

TEST_F(ProjectFileTest, Version257StartsTheModelSectionWithItsKind) {
    Bytes file = Header(257, 1);
    // With kModelNone nothing else follows the kind byte, not even an empty path. The counter of 9
    // checked below proves that the trailing sections start right after it.
    file.Append(LayerRecordBytes(257, 0, Planar, 0)).Append(InfoList(257, {{0, "L"}})).U8(kModelNone);
    file.Append(Trailing(257));
    Load(file.s);
    EXPECT_EQ(project().NumLayers(), 1u);
    EXPECT_EQ(project().model, nullptr);
    EXPECT_EQ(project().panelState.secondCounter, 9u);

    // From this version on a model file kind needs a file.
    Bytes empty = Header(257, 0);
    // Up to version 7, as the tests above show, an empty path meant that there was no model. Here
    // the kind promises a file, so an empty path contradicts it and is refused.
    empty.Append(InfoList(257, {})).U8(kModelFile).Str("");
    EXPECT_EQ(LoadError(empty.s), FException::kBadFileFormat);
}

TEST_F(ProjectFileTest, Version272EmbeddedModelStateWithoutALiveLinkLoadsNoModel) {
    Bytes file = Header(272, 2);
    file.Append(LayerRecordBytes(272, 0, Planar, 0)).Append(LayerRecordBytes(272, 1, Implicit, 0));
    file.Append(InfoList(272, {{0, "A"}, {1, "B"}}));
    // The embedded state holds sets of twelve faces: one empty set, the count 2, then one set with
    // all twelve bits and one with the middle four. The reader must consume all of it even without
    // a model, or the global map height checked below would come from the wrong bytes.
    file.U8(kModelEmbeddedState).Bits(12, 0).U32(2).Bits(12, 0xFFF).Bits(12, 0x0F0);
    file.Append(Trailing(272));
    Load(file.s);
    EXPECT_EQ(InfoNames(), "A=0 B=1 ");
    EXPECT_EQ(project().model, nullptr);
    // An implicit gizmo needs the model's coordinates: a fresh one instead.
    EXPECT_EQ(project().Layer(1).gizmo->type, Planar);
    // The file gives this gizmo a translation of (1, 0, 0). An identity transform shows that the
    // whole gizmo was replaced, not just its type.
    EXPECT_EQ(project().Layer(1).gizmo->xform, Matrix3::kIdentityMtx);
    EXPECT_EQ(project().Layer(0).gizmo->xform, TransMatrix(Point3f(0, 0, 0)));
    EXPECT_EQ(TheGlobalMapSettings().height, 768u);
}

// Byte equality needs input that the reader keeps unchanged: the current version, known flag bits
// only, and values that survive conversion. An unknown flag would be dropped on reading and so be
// absent from the output. The infos stay in the order Back, Front.
TEST_F(ProjectFileTest, ACurrentFileIsWrittenBackByteForByte) {
    Bytes file = Header(272, 2);
    file.Append(LayerRecordBytes(272, 0, Planar, kLayerTileU)).Append(LayerRecordBytes(272, 1, Spherical, 0));
    file.Append(InfoList(272, {{1, "Back"}, {0, "Front"}})).U8(kModelNone);
    file.Append(Trailing(272));
    Load(file.s);
    const std::string written = fixtures::SaveBytes([&](FStream& s) { project().SaveOn(s); });
    EXPECT_EQ(written, file.s);
}

TEST_F(ProjectFileTest, DamagedFilesAreRefusedWithTheirCode) {
    struct Case {
        const char* what;
        std::string bytes;
        FException::ExCode code;
    };
    Bytes badMagic;
    badMagic.U32(0x12345678).U16(272).U32(0);
    Bytes tooNew = Header(273, 0);
    // The count is far larger than the bytes that follow could hold. The expected code is a format
    // error, not an unexpected end, so the count has to be judged as a number rather than by
    // reading records until the data runs out.
    Bytes hugeCount = Header(272, 0x7FFFFFFF);
    Bytes badKind = Header(272, 0);
    badKind.Append(InfoList(272, {})).U8(3);
    Bytes badType = Header(272, 1);
    // A layer record written out by hand, as far as its empty texture name, with 9 as its
    // projection type. The other fields are plausible, so the type is what gets it refused.
    badType.U32(0).U32(0).Str("").U32(1).U32(1).U32(0).U16(9).Identity().U32(0).Str("");
    Bytes missingInfo = Header(272, 2);
    missingInfo.Append(LayerRecordBytes(272, 0, Planar, 0)).Append(LayerRecordBytes(272, 1, Planar, 0));
    missingInfo.Append(InfoList(272, {{0, "A"}})).U8(kModelNone);
    Bytes sameInfoTwice = Header(272, 2);
    sameInfoTwice.Append(LayerRecordBytes(272, 0, Planar, 0)).Append(LayerRecordBytes(272, 1, Planar, 0));
    // There are two infos for two layers, so comparing the counts would not find this. Layer 0 is
    // named twice and layer 1 not at all.
    sameInfoTwice.Append(InfoList(272, {{0, "A"}, {0, "B"}})).U8(kModelNone);
    Bytes infoOutOfRange = Header(272, 1);
    // With one layer the only valid index is 0, and the info names layer 5.
    infoOutOfRange.Append(LayerRecordBytes(272, 0, Planar, 0))
        .Append(InfoList(272, {{5, "A"}}))
        .U8(kModelNone);
    Bytes badAlpha = Header(272, 1);
    badAlpha.Append(LayerRecordBytes(272, 0, Planar, 0)).U32(1).U32(0).Str("A").F32(1).U16(3).U8(kModelNone);
    // Each entry differs from a valid file in one respect, so the code can be tied to a single
    // check. The last one, the empty file, is the case that ends in kUnexpectedEOF.
    const Case cases[] = {
        {"magic", badMagic.s, FException::kInvalidFormat},
        {"version 273", tooNew.s, FException::kUnknownVersion},
        {"layer count beyond the file", hugeCount.s, FException::kBadFileFormat},
        {"model kind 3", badKind.s, FException::kBadFileFormat},
        {"projection type 9", badType.s, FException::kBadFileFormat},
        {"a layer without info", missingInfo.s, FException::kBadFileFormat},
        {"two infos for one layer", sameInfoTwice.s, FException::kBadFileFormat},
        {"info of no layer", infoOutOfRange.s, FException::kBadFileFormat},
        {"alpha source 3", badAlpha.s, FException::kBadFileFormat},
        {"empty file", std::string(), FException::kUnexpectedEOF},
    };
    for (const Case& c : cases) {
        // Both ways of reading the file have to report the same code, so a bounds check that
        // exists in just one of them shows up here.
        for (const uint16_t mode : kStreamModes) EXPECT_EQ(LoadError(c.bytes, mode), c.code) << c.what;
    }
}

TEST_F(ProjectFileTest, DamagedTrailingSectionsEndTheReadingQuietly) {
    Bytes file = Header(272, 1);
    file.Append(LayerRecordBytes(272, 0, Planar, 0)).Append(InfoList(272, {{0, "L"}})).U8(kModelNone);
    // The layout is valid up to the -1 that ends the texture windows, and then announces
    // 0x10000000 model windows. A bad count in the trailing sections does not throw: what was read
    // before stays, whereas the same kind of count in the header refuses the file.
    file.U8(0).U8(0).U8(0).I32(0).I32(0).I32(0).I32(0).I32(-1).U32(
        0x10000000);  // model windows beyond the file
    Load(file.s);
    EXPECT_EQ(project().NumLayers(), 1u);
    EXPECT_TRUE(project().windowLayout.modelWindows.empty());
}

TEST_F(ProjectFileTest, EveryPrefixOfAValidFileFailsCleanlyOrLoads) {
    Bytes body = Header(272, 2);
    body.Append(LayerRecordBytes(272, 0, Planar, 0)).Append(LayerRecordBytes(272, 1, Cylindrical, 0));
    body.Append(InfoList(272, {{1, "B"}, {0, "A"}}));
    body.U8(kModelEmbeddedState).Bits(12, 0).U32(2).Bits(12, 0xFFF).Bits(12, 0x0F0);
    // Everything up to the end of the model section is mandatory. A prefix shorter than this must
    // fail, and one of this length or longer must load with both layers, because the trailing
    // sections may be cut at any byte.
    const size_t required = body.s.size();
    body.Append(Trailing(272));
    for (size_t n = 0; n < body.s.size(); ++n) {
        FException::ExCode codes[2];
        for (int k = 0; k < 2; ++k) {
            // Layers from an earlier successful load would otherwise still be there, so the
            // project starts empty for each prefix and each mode.
            project().Clear();
            codes[k] = LoadError(body.s.substr(0, n), kStreamModes[k]);
            if (n < required) {
                EXPECT_NE(codes[k], FException::kNoError) << n;
            } else {
                EXPECT_EQ(codes[k], FException::kNoError) << n;
                EXPECT_EQ(project().NumLayers(), 2u) << n;
            }
        }
        EXPECT_EQ(codes[0], codes[1]) << n;
    }
}

// A project with a model, textured layers, gizmos, control points, face
// sets and an alpha file, saved, moved and opened again.
class RoundTripTest : public ProjectTest {
  protected:
    // Fills the project and writes its model and images below one folder, so that the folder can
    // be moved as a whole. It returns void because the ASSERT macros leave the function with a
    // plain return.
    void Build(const std::string& folder) {
        prjtest::WriteModel(folder + "/model/cube.prjm", prjtest::CubeModel(true));
        prjtest::WriteImage(folder + "/maps/wood.prji", 16, 8, false);
        prjtest::WriteImage(folder + "/maps/mask.prji", 16, 8, false);
        prjtest::WriteImage(folder + "/maps/stone.prji", 8, 8, true);
        ASSERT_TRUE(project().ImportModelFile(String((folder + "/model/cube.prjm").c_str())));
        // Passing kNoLayer creates a new layer instead of replacing a texture. The two calls must
        // therefore return 0 and 1, and Check relies on those indices.
        const uint32_t a = project().OpenImageIntoLayer(String((folder + "/maps/wood.prji").c_str()),
                                                        LayerObserver::kNoLayer, false);
        const uint32_t b = project().OpenImageIntoLayer(String((folder + "/maps/stone.prji").c_str()),
                                                        LayerObserver::kNoLayer, false);
        ASSERT_EQ(a, 0u);
        ASSERT_EQ(b, 1u);
        project().FindLayerInfo(a)->name = "Wood";
        project().FindLayerInfo(a)->opacity = 0.75f;
        project().FindLayerInfo(a)->alphaSource = kAlphaFile;
        project().LoadAlphaFile(a, String((folder + "/maps/mask.prji").c_str()));
        Gizmo& g = *project().Layer(b).gizmo;
        g.SetType(Cylindrical);
        g.SetTransform(TransMatrix(Point3f(0.5f, 0.5f, 0.5f)));
        ControlPointList& cps = *project().Layer(a).controlPoints;
        const Point3f m(1, 1, 1);
        const Point2f t(0.25f, 0.75f);
        // Create adds a pair: the texture half becomes entry 0 and the model half entry 1.
        // Renaming the model half of pair 0 changes entry 1 to "Corner", while entry 0 keeps its
        // generated name "CtrlPt01".
        cps.Create(&m, &t);
        cps.RenameHalf(0, kSideModel, String("Corner"));
        project().SetLayerFlags(b, kLayerTileV | kLayerHidden, kLayerTileV | kLayerHidden);
        BitArray faces(12);
        // Sets faces 0 to 5 of the twelve for layer b. Check tests both sides of the boundary,
        // face 5 set and face 6 clear. Layer a is left alone and keeps all twelve.
        faces.SetRange(0, 6, 1);
        project().model->SetAffectedFaces(b, faces);
        // Selecting, hiding and showing all the faces must not disturb the layers' face sets,
        // which Check still expects to hold 6 and 12 faces.
        project().model->SelectAllFaces(1);
        project().model->HideSelFaces();  // hides all twelve
        project().model->UnHideAllFaces();
        project().windowLayout.modelWindows.push_back(ModelWindowState{});
        project().panelState.newLayerCounter = 3;
    }
    // Compares the project with what Build made, with file paths expected below the given folder.
    // It also requires an unmodified project, so it can be called after a save or an open but not
    // straight after Build.
    void Check(const std::string& folder) {
        ASSERT_EQ(project().NumLayers(), 2u);
        EXPECT_EQ(std::string(project().modelFileName.CStr()), folder + "/model/cube.prjm");
        ASSERT_NE(project().model, nullptr);
        ASSERT_NE(project().modelUVs, nullptr);
        EXPECT_EQ(project().modelFormatId, prjfmt::kModelFormatId);
        const LayerInfo* wood = project().FindLayerInfo(0);
        EXPECT_STREQ(wood->name.CStr(), "Wood");
        EXPECT_EQ(wood->opacity, 0.75f);
        EXPECT_EQ(wood->alphaSource, uint32_t{kAlphaFile});
        ASSERT_NE(wood->alphaImage, nullptr);
        EXPECT_EQ(std::string(wood->alphaImage->fileName.CStr()), folder + "/maps/mask.prji");
        ASSERT_NE(project().Layer(0).texture, nullptr);
        EXPECT_EQ(std::string(project().Layer(0).texture->fileName.CStr()), folder + "/maps/wood.prji");
        // Build never sets this. The source comes from opening stone.prji, the one image written
        // with its last argument true.
        EXPECT_EQ(project().FindLayerInfo(1)->alphaSource, uint32_t{kAlphaFromImage});
        const Gizmo& g = *project().Layer(1).gizmo;
        EXPECT_EQ(g.type, Cylindrical);
        EXPECT_EQ(g.xform, TransMatrix(Point3f(0.5f, 0.5f, 0.5f)));
        const ControlPointList& cps = *project().Layer(0).controlPoints;
        ASSERT_EQ(cps.Count(), 2u);
        EXPECT_STREQ(cps.At(0).name.CStr(), "CtrlPt01");
        EXPECT_STREQ(cps.At(1).name.CStr(), "Corner");
        EXPECT_EQ(cps.At(0).texturePoint, Point2f(0.25f, 0.75f));
        EXPECT_EQ(cps.At(1).modelPoint, Point3f(1, 1, 1));
        EXPECT_EQ(project().Layer(1).flags, uint32_t{kLayerTileV | kLayerHidden});
        BitArray faces;
        project().GetLayerFaces(1, faces, 0);
        EXPECT_EQ(faces.NumberSet(), 6u);
        EXPECT_EQ(faces[5], 1);
        EXPECT_EQ(faces[6], 0);
        project().GetLayerFaces(0, faces, 0);
        EXPECT_EQ(faces.NumberSet(), 12u);
        EXPECT_EQ(project().windowLayout.modelWindows.size(), 1u);
        EXPECT_EQ(project().panelState.newLayerCounter, 3u);
        EXPECT_EQ(project().modified, 0);
    }
};

TEST_F(RoundTripTest, AProjectMovedWithItsFilesFindsThemAgain) {
    const std::string first = dir.File("first");
    Build(first);
    ASSERT_TRUE(project().SaveDocument(String((first + "/p.ovp").c_str())));
    EXPECT_EQ(project().modified, 0);
    Check(first);

    const std::string moved = dir.File("moved");
    // After the rename nothing exists at the old absolute paths. The model, both textures and the
    // alpha file can be found again only through their position relative to the project file.
    std::filesystem::rename(first, moved);
    ASSERT_TRUE(project().OpenDocument(String((moved + "/p.ovp").c_str())));
    Check(moved);
    // A file that could not be found would have raised a warning, so having no prompts means that
    // every reference was resolved.
    EXPECT_TRUE(ui.Prompts().empty());

    // Saved again from there, the file is the same but for the paths it names.
    ASSERT_TRUE(project().SaveDocument(String((moved + "/again.ovp").c_str())));
    ASSERT_TRUE(project().OpenDocument(String((moved + "/again.ovp").c_str())));
    Check(moved);
}

TEST_F(RoundTripTest, AMissingTextureWarnsOnceAndTheLayerKeepsItsMapping) {
    const std::string folder = dir.File("p");
    Build(folder);
    ASSERT_TRUE(project().SaveDocument(String((folder + "/p.ovp").c_str())));
    std::filesystem::remove(folder + "/maps/stone.prji");
    // The answer has to be queued before the open, because the message box comes up while
    // OpenDocument is still running.
    ui.AnswerMessage(kDlgResultOK);
    // A texture that cannot be loaded is a warning, not a failure. The open still returns true,
    // and the layer keeps its gizmo but has a null texture.
    ASSERT_TRUE(project().OpenDocument(String((folder + "/p.ovp").c_str())));
    const ScriptedPrompt& prompt = ui.OnlyPrompt();
    EXPECT_EQ(prompt.caption, "Load Failed");
    EXPECT_EQ(prompt.flags, kDlgOK | kDlgIconExclamation);
    EXPECT_NE(prompt.text.find("unable to load the texture \"" + folder + "/maps/stone.prji\""),
              std::string::npos);
    EXPECT_NE(prompt.text.find("File not found"), std::string::npos);
    EXPECT_EQ(project().Layer(1).texture, nullptr);
    EXPECT_EQ(project().Layer(1).gizmo->type, Cylindrical);
    EXPECT_NE(project().Layer(0).texture, nullptr);
}

TEST_F(RoundTripTest, AMissingAlphaFileResetsTheAlphaSource) {
    const std::string folder = dir.File("p");
    Build(folder);
    ASSERT_TRUE(project().SaveDocument(String((folder + "/p.ovp").c_str())));
    std::filesystem::remove(folder + "/maps/mask.prji");
    ui.AnswerMessage(kDlgResultOK);
    ASSERT_TRUE(project().OpenDocument(String((folder + "/p.ovp").c_str())));
    EXPECT_NE(ui.OnlyPrompt().text.find("for layer \"Wood\""), std::string::npos);
    // The saved source was kAlphaFile. With no alpha image to go with it, the layer falls back to
    // no alpha.
    EXPECT_EQ(project().FindLayerInfo(0)->alphaSource, uint32_t{kAlphaNone});
}

TEST_F(RoundTripTest, AModelWithFewerFacesShowsModelChanged) {
    const std::string folder = dir.File("p");
    Build(folder);
    ASSERT_TRUE(project().SaveDocument(String((folder + "/p.ovp").c_str())));
    prjfmt::ModelData smaller = prjtest::CubeModel(true);
    // A face takes three entries in this array, so 30 entries make ten faces. The project was
    // saved with sets of twelve, and on opening they are cut down to the ten faces that the model
    // now has.
    smaller.faces.resize(30);  // ten faces
    prjtest::WriteModel(folder + "/model/cube.prjm", smaller);
    ui.AnswerMessage(kDlgResultOK);
    ASSERT_TRUE(project().OpenDocument(String((folder + "/p.ovp").c_str())));
    EXPECT_EQ(ui.OnlyPrompt().caption, "Model Changed");
    ASSERT_NE(project().model, nullptr);
    EXPECT_EQ(project().model->GetRenderMesh()->numFaces, 10u);
    BitArray faces;
    project().GetLayerFaces(1, faces, 0);
    EXPECT_EQ(faces.GetSize(), 10u);
}

TEST_F(RoundTripTest, AMissingModelWarnsAndTheLayersStillLoad) {
    const std::string folder = dir.File("p");
    Build(folder);
    ASSERT_TRUE(project().SaveDocument(String((folder + "/p.ovp").c_str())));
    std::filesystem::remove(folder + "/model/cube.prjm");
    ui.AnswerMessage(kDlgResultOK);
    ASSERT_TRUE(project().OpenDocument(String((folder + "/p.ovp").c_str())));
    EXPECT_NE(ui.OnlyPrompt().text.find("unable to load the model"), std::string::npos);
    // The layers do not depend on the model being there: the open succeeds with a null model and
    // both layers.
    EXPECT_EQ(project().model, nullptr);
    EXPECT_EQ(project().NumLayers(), 2u);
}

TEST_F(RoundTripTest, AnUnreadableFileLeavesAnEmptyProjectAndSaysWhy) {
    const std::string folder = dir.File("p");
    Build(folder);
    ui.AnswerMessage(kDlgResultOK);
    // Build has just filled the project, so the checks below show that a failed open does not
    // bring back the earlier contents: the project ends up empty.
    EXPECT_FALSE(project().OpenDocument(String((folder + "/none.ovp").c_str())));
    EXPECT_EQ(project().NumLayers(), 0u);
    EXPECT_EQ(project().model, nullptr);
    EXPECT_EQ(
        ui.OnlyPrompt().text,
        "The file \"" + folder + "/none.ovp\" could not be read for the following reason:\n\nFile not found");
}

TEST_F(RoundTripTest, AFailedSaveKeepsThePreviousFile) {
    const std::string folder = dir.File("p");
    Build(folder);
    const std::string path = folder + "/p.ovp";
    ASSERT_TRUE(project().SaveDocument(String(path.c_str())));
    const std::string before = prjtest::ReadFile(path);
    // The change makes sure that a completed save would differ from the bytes read before. The
    // modified flag is set by hand because the save above cleared it, and it must still be 1 after
    // the failure.
    project().FindLayerInfo(0)->name = "Changed";
    project().modified = 1;

    // The file system refuses writes beyond 64 bytes half-way through.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft limit again afterwards.
    small.rlim_cur = 64;
    // By default this signal ends the process when a write goes over the limit. Ignored, it lets
    // the write fail with an error that the save can report.
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ui.AnswerMessage(kDlgResultOK);
    const bool saved = project().SaveDocument(String(path.c_str()));
    // The limit is lifted before any result is checked, since it applies to the whole process and
    // would also hit other files written by this test or later ones.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);

    EXPECT_FALSE(saved);
    EXPECT_EQ(prjtest::ReadFile(path), before);
    EXPECT_EQ(project().modified, 1);
    EXPECT_NE(ui.OnlyPrompt().text.find("could not be written"), std::string::npos);
    // Apart from the subfolders, p.ovp must be the only entry, so a failed save may not leave a
    // partly written file under another name.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "p.ovp") << entry.path();
    }
}

}  // namespace

namespace {

// Answers every message with its safe default, for files whose warnings are
// not the point.
class QuietUI final : public UIServices {
  public:
    // The previous services are remembered in the initialiser, before this object installs itself,
    // and the destructor puts them back. Instances must therefore be destroyed in reverse order of
    // creation, which local variables guarantee.
    QuietUI() : previous(GetUIServices()) { SetUIServices(this); }
    ~QuietUI() override { SetUIServices(previous); }
    uint16_t MessageBox(const std::string&, const std::string&, uint16_t flags) override {
        ++messages;
        return SafeDialogAnswer(flags);
    }
    bool FileDialog(FileDialogRequest&, std::string&) override { return false; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void* GetAppWindow() override { return nullptr; }
    int messages = 0;

  private:
    UIServices* previous;
};

TEST_F(ProjectFileTest, TheFuzzerSeedsAreValidProjects) {
    const std::filesystem::path corpus =
        std::filesystem::path(OV_SOURCE_DIR) / "fuzz/project/corpus/fuzz_project_restore";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        // A new object for each file starts the message count at 0 and gives the fixture's own UI
        // back at the end of the loop body.
        QuietUI quiet;
        project().Clear();
        EXPECT_EQ(LoadError(prjtest::ReadFile(entry.path().string())), FException::kNoError) << entry.path();
        EXPECT_EQ(project().NumLayers(), 2u) << entry.path();
        EXPECT_GT(quiet.messages, 0) << entry.path();  // their files do not exist
        ++files;
    }
    // Keeps the test from passing on an empty or thinned-out folder, where the loop would check
    // little or nothing.
    EXPECT_GE(files, 7);
}

}  // namespace

namespace {

TEST_F(ProjectFileTest, ALayerWithoutInfoIsStillSavedReadably) {
    const uint32_t named = AddNamedLayer("Named");
    // The reader refuses a file in which a layer has no info, so saving has to supply one. Layer
    // index 1 gets the name "Layer 2", counting from one.
    project().AddLayer(nullptr);  // nobody gave it an info
    const std::string path = dir.File("p.ovp");
    ASSERT_TRUE(project().SaveDocument(String(path.c_str())));
    ASSERT_TRUE(project().OpenDocument(String(path.c_str())));
    ASSERT_EQ(project().NumLayers(), 2u);
    EXPECT_STREQ(project().FindLayerInfo(named)->name.CStr(), "Named");
    ASSERT_NE(project().FindLayerInfo(1), nullptr);
    EXPECT_STREQ(project().FindLayerInfo(1)->name.CStr(), "Layer 2");
}

}  // namespace

namespace {

TEST_F(ProjectFileTest, SaveModifiedAsksForTheProjectAfterItsImages) {
    // Without a path the project is untitled, and the question below calls it "Project".
    project().projectPath.Clear();
    EXPECT_TRUE(project().SaveModified());  // nothing modified: no question
    EXPECT_TRUE(ui.Prompts().empty());

    AddNamedLayer("L");
    project().modified = 1;
    ui.AnswerMessage(kDlgResultCancel);
    // Cancel must make SaveModified return false, which tells the caller to stop whatever would
    // have discarded the changes.
    EXPECT_FALSE(project().SaveModified());
    EXPECT_EQ(ui.OnlyPrompt().text, "Save changes to Project?");

    // An untitled project asks for a file name.
    const std::string path = dir.File("named.ovp");
    // Clears the earlier question so that positions count from 0 again: entry 0 is the question
    // and entry 1 the file dialog, whose default extension is checked below.
    ui.ClearPrompts();
    ui.AnswerMessage(kDlgResultYes);
    ui.AnswerSave(path);
    EXPECT_TRUE(project().SaveModified());
    EXPECT_EQ(project().modified, 0);
    EXPECT_STREQ(project().DocumentTitle().CStr(), "named.ovp");
    EXPECT_EQ(ui.Prompts()[1].request.defaultExt, "ovp");
    EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace

namespace {

// The project's records collect their fields and write them in blocks; the
// bytes must be those of the persistent forms written one by one.
TEST(BlockWriterTest, BlocksHoldTheSameBytesAsThePersistentForms) {
    // The lengths are picked around 512: one well above it, one exactly on it, and one where 511
    // letters are followed by a character of four bytes in UTF-8 or two units in UTF-16. That last
    // character lies across the 512 mark in either encoding.
    const std::string longAscii(600, 'a');
    const std::string fullAscii(512, 'b');
    const std::string emojiAtTheLimit = std::string(511, 'c') + "\xF0\x9F\x98\x80";
    // The text with the umlaut is split before its final e because a hex escape takes in all hex
    // digits that follow, so the e would become part of the last escape.
    const char* texts[] = {"",
                           "CtrlPt01",
                           "Gr\xC3\xB6\xC3\x9F"
                           "e",
                           "\xF0\x9F\x98\x80 smile",
                           longAscii.c_str(),
                           fullAscii.c_str(),
                           emojiAtTheLimit.c_str()};
    for (const char* text : texts) {
        const String s(text);
        const std::string unbuffered = fixtures::SaveBytes([&](FStream& f) {
            // The integer before the string and the float after it show that the string starts and
            // ends at the right place within a block, not just that its own bytes are right.
            streamio::WriteU32(f, 7);
            s.SaveOn(f);
            streamio::WriteF32(f, 0.5f);
        });
        const std::string blocks = fixtures::SaveBytes([&](FStream& f) {
            streamio::BlockWriter out(f);
            out.U32(7);
            out.Str(s);
            out.F32(0.5f);
            // Flush writes out what is still collected in the block. It has to come after the last
            // field and before the bytes are compared.
            out.Flush();
        });
        EXPECT_EQ(blocks, unbuffered) << std::string(text).substr(0, 20);
    }
}

}  // namespace

namespace {

// Running out of memory part-way through a load or a save is reported like
// any other failure of the file, never thrown past the document.
class OutOfMemoryViews : public prjtest::RecordingViews {
  public:
    // Thrown when the project announces a layer to its views, which puts the failure in the middle
    // of an open, after reading has begun.
    void AddLayerRecord(uint32_t) override { throw std::bad_alloc(); }
};

class OutOfMemoryOnSave : public TriObject {
  public:
    using TriObject::TriObject;
    // Thrown when the project writes its model, so the save fails after it has started.
    void SaveOn(FStream&) const override { throw std::bad_alloc(); }
};

TEST_F(ProjectFileTest, RunningOutOfMemoryFailsTheOpenOrSaveWithAMessage) {
    AddNamedLayer("L");
    const std::string path = dir.File("p.ovp");
    ASSERT_TRUE(project().SaveDocument(String(path.c_str())));
    const std::string saved = prjtest::ReadFile(path);

    // The file is saved with the normal views first, so that the failing ones affect the open
    // alone. They are a local object and are replaced straight after the call, before any check
    // can leave the test.
    OutOfMemoryViews failing;
    SetProjectViews(&failing);
    ui.AnswerMessage(kDlgResultOK);
    const bool opened = project().OpenDocument(String(path.c_str()));
    SetProjectViews(&views);
    EXPECT_FALSE(opened);
    // The file holds one layer, and the project had one before the open. Neither may remain after
    // the failure.
    EXPECT_EQ(project().NumLayers(), 0u);
    EXPECT_EQ(ui.OnlyPrompt().text,
              "The file \"" + path + "\" could not be read for the following reason:\n\nOut of memory");

    ui.ClearPrompts();
    // The model is given an empty file name, so there is no file to refer to and its data has to
    // be written through SaveOn, where the exception is waiting.
    project().ReplaceModel(String(), 0, new OutOfMemoryOnSave(fixtures::Cube()), nullptr);
    ui.AnswerMessage(kDlgResultOK);
    EXPECT_FALSE(project().SaveDocument(String(path.c_str())));
    EXPECT_EQ(ui.OnlyPrompt().text,
              "The file \"" + path + "\" could not be written for the following reason:\n\nOut of memory");
    // The failed save must leave the file as the first, successful save wrote it.
    EXPECT_EQ(prjtest::ReadFile(path), saved);
}

}  // namespace
