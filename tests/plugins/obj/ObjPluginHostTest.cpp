/*
 * Runs the OBJ format as a plug-in: a PluginHost loads the libraries in OV_PLUGIN_DIR, and the
 * tests reach the format through the host or the object it hands out. The fixture finds the format
 * by its numeric ID before each test and stops there if it is absent. The tests then check its
 * names and abilities, a round of import and export with the messages shown on failure, and a file
 * longer than 2 GiB.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/ProgramStrings.h"
#include "plugin/host/PluginHost.h"
#include "plugins/obj/ObjTestUtil.h"

using namespace objtest;

namespace {

class ObjPluginHostTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { RegisterProgramStrings(); }
    void SetUp() override {
        host.LoadPlugins(String(OV_PLUGIN_DIR));
        for (uint32_t i = 0; i < host.NumGeomFormats(); ++i) {
            if (host.GetGeomFormat(i)->GetFormatID() == 27768) format = host.GetGeomFormat(i);
        }
        // A fatal failure in SetUp keeps the test body from running, so the tests can use format
        // without a null check.
        ASSERT_NE(format, nullptr) << "quillo.so is not in " << OV_PLUGIN_DIR;
    }

    PluginHost host;
    PluginGeom* format = nullptr;
    TempDir dir;
};

}  // namespace

TEST_F(ObjPluginHostTest, TheLibraryOffersTheWavefrontFormat) {
    String name, pattern;
    ASSERT_TRUE(format->GetFormatName(name));
    ASSERT_TRUE(format->GetFilePattern(pattern));
    EXPECT_STREQ(name.CStr(), "Wavefront Files");
    EXPECT_STREQ(pattern.CStr(), "*.obj");
    EXPECT_TRUE(format->CanImport());
    EXPECT_TRUE(format->CanExport());
}

TEST_F(ObjPluginHostTest, ImportAndExportThroughTheHost) {
    RecordingUI ui(kDlgResultNo);
    const std::string path =
        dir.Write("square.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nusemtl red\nf 1 2 3 4\n");
    uint32_t id = 0, numLayers = 0;
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    LayerImportInfo* layers = nullptr;
    ASSERT_TRUE(host.ImportModel(String(path.c_str()), &id, &model, &uvs, &numLayers, &layers));
    // The caller owns what the import returns, so model and layers get owners before any ASSERT
    // can leave the test.
    std::unique_ptr<GeomObject> owned(model);
    std::unique_ptr<LayerImportInfo[]> ownedLayers(layers);
    EXPECT_EQ(id, 27768u);
    EXPECT_EQ(uvs, nullptr);
    // One usemtl gives two layers: the named one is at index 1, after the layer at index 0.
    ASSERT_EQ(numLayers, 2u);
    EXPECT_STREQ(layers[1].name.CStr(), "red");
    ASSERT_TRUE(model->IsSubClassOf(2));
    EXPECT_EQ(static_cast<HierObject*>(model)->mesh->numFaces, 2u);

    // An export to a folder that does not exist ends in the host's message.
    ui.messages.clear();
    ModelExportInfo info;
    info.model = model;
    info.fileName = dir.File("missing/out.obj").c_str();
    EXPECT_FALSE(host.ExportModel(27768, &info));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "Object Export: The file \"" + dir.File("missing/out.obj") +
                                  "\" could not be written for the following reason:\n\nFile not found");

    info.fileName = dir.File("out.obj").c_str();
    EXPECT_TRUE(host.ExportModel(27768, &info));
    // The quad 1 2 3 4 was split along its 2-4 diagonal, and the export writes the two triangles
    // with indices from 1.
    EXPECT_NE(ReadText(dir.File("out.obj")).find("f 2 3 4\nf 4 1 2\n"), std::string::npos);
}

// A model file past 2 GiB imports through the host as it does through the
// format. The file is sparse: its statements, then one comment to past 2 GiB,
// read on one thread so that the comment is scanned once.
TEST_F(ObjPluginHostTest, FilesPast2GiBImportThroughTheHost) {
    const std::string path = dir.File("far.obj");
    const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n# a comment that runs past 2 GiB";
    // The cast comes before the shift because 1 << 31 does not fit a 32-bit int; the offset is
    // 2147483664.
    const off_t tailAt = (off_t{1} << 31) + 16;
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate leaves a hole that reads as zero bytes, all part of the comment until the line
    // feed at tailAt ends it.
    const bool written = pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size()) &&
                         ftruncate(fd, tailAt) == 0 && pwrite(fd, "\n", 1, tailAt) == 1;
    close(fd);
    if (!written) GTEST_SKIP() << "no room for a sparse file of 2 GiB in " << dir.path;

    RecordingUI ui(kDlgResultNo);
    SetWorkerThreadCount(1);
    uint32_t id = 0;
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    const bool read = host.ImportModel(String(path.c_str()), &id, &model, &uvs, nullptr, nullptr);
    // Reset before the ASSERT, which returns on failure and would leave later tests on one thread.
    SetWorkerThreadCount(0);
    ASSERT_TRUE(read) << (ui.messages.empty() ? std::string() : ui.messages[0]);
    std::unique_ptr<GeomObject> owned(model);
    EXPECT_EQ(id, 27768u);
    EXPECT_EQ(static_cast<HierObject*>(model)->mesh->numFaces, 1u);
    EXPECT_TRUE(ui.messages.empty());
}
