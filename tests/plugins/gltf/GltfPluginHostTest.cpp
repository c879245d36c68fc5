// The plug-in as the program sees it: gltf.so loaded by the plug-in host,
// its format in the registry, a model imported and exported through the host.

#include "app/ProgramStrings.h"
#include "plugin/host/PluginHost.h"
#include "plugins/gltf/GltfFixtures.h"

using namespace gltftest;

// Finds the glTF format by its identifier among those the host loaded, then imports a scene
// through the host into a temporary folder. The imported model is exported twice, first to a path
// that must fail and then to one that must succeed. The two exports share one info block, and the
// model has to outlive both.
TEST(GltfPluginHostTest, TheLibraryImportsAndExportsThroughTheHost) {
    RegisterProgramStrings();
    PluginHost host;
    host.LoadPlugins(String(OV_PLUGIN_DIR));
    // Stays null when no loaded format has the identifier, which the assertion below reports
    // before any use.
    PluginGeom* format = nullptr;
    for (uint32_t i = 0; i < host.NumGeomFormats(); ++i)
        if (host.GetGeomFormat(i)->GetFormatID() == gltfplug::GltfFormat::kFormatID)
            format = host.GetGeomFormat(i);
    ASSERT_NE(format, nullptr) << "gltf.so is not in " << OV_PLUGIN_DIR;
    String name, pattern;
    ASSERT_TRUE(format->GetFormatName(name));
    ASSERT_TRUE(format->GetFilePattern(pattern));
    EXPECT_STREQ(name.CStr(), "glTF 2.0 Files");
    EXPECT_STREQ(pattern.CStr(), "*.gltf;*.glb");
    EXPECT_TRUE(format->CanImport());
    EXPECT_TRUE(format->CanExport());

    TempDir dir;
    RecordingUI ui(kDlgResultNo);
    const std::string path = Scene(dir.path);
    uint32_t id = 0, numLayers = 0;
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    LayerImportInfo* layers = nullptr;
    ASSERT_TRUE(host.ImportModel(String(path.c_str()), &id, &model, &uvs, &numLayers, &layers)) << ui.All();
    // The host returns raw pointers that the caller must free; owning them before the next checks
    // keeps a fatal assertion from leaking them.
    std::unique_ptr<GeomObject> ownedModel(model);
    std::unique_ptr<UVMesh> ownedUVs(uvs);
    std::unique_ptr<LayerImportInfo[]> ownedLayers(layers);
    EXPECT_EQ(id, gltfplug::GltfFormat::kFormatID);
    EXPECT_EQ(numLayers, 2u);
    ASSERT_NE(uvs, nullptr);

    // A failed export is the host's message; a good one writes the file.
    ModelExportInfo info;
    info.model = model;
    info.fileName = dir.File("missing/out.glb").c_str();
    // The folder "missing" is never created, so the file cannot be opened.
    EXPECT_FALSE(host.ExportModel(gltfplug::GltfFormat::kFormatID, &info));
    // Exactly one message also shows that the successful import reported nothing.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("Object Export: The file \"" + dir.File("missing/out.glb") +
                                  "\" could not be written"),
              std::string::npos)
        << ui.All();
    info.fileName = dir.File("out.glb").c_str();
    EXPECT_TRUE(host.ExportModel(gltfplug::GltfFormat::kFormatID, &info));
    // A binary glTF file starts with these four bytes.
    EXPECT_EQ(ReadBytes(dir.File("out.glb")).substr(0, 4), "glTF");
    host.UnloadPlugins();
}
