// The plug-in host over test plug-ins: which libraries stay loaded, the
// registries, the dialog filters, reading and writing images and importing
// and exporting models, with the user's messages.

#include "plugin/host/PluginHost.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ProgramStrings.h"
#include "common/ScriptedUI.h"
#include "kernel/FStream.h"
#include "kernel/GeomObject.h"
#include "kernel/UVMesh.h"
#include "testplugins/TestPluginProbe.h"

namespace fs = std::filesystem;

namespace {

// Runs a real PluginHost over a temporary folder that each test fills with links to prebuilt test
// plug-ins and with small files. A test links its plug-ins, calls Load, uses the host, and then
// checks the results, the files in the folder and the prompts recorded by a ScriptedUI. Probe
// reads counters and flags kept inside a loaded plug-in, which show whether the host asked it at
// all. File names matter, because libraries are taken in name order and the first one to offer a
// format ID keeps it. TearDown unloads the plug-ins before it removes the folder.
class PluginHostTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { RegisterProgramStrings(); }

    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // picked.
        char pattern[] = "/tmp/ov-pluginhost-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }

    void TearDown() override {
        // Unloading comes first, while the links the libraries were opened through still exist.
        // Tests that have already unloaded reach this as well, so a second UnloadPlugins must be
        // harmless.
        host.UnloadPlugins();
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }

    // Puts the test plug-in variant into the folder under name.
    void Link(const std::string& variant, const std::string& name) {
        // The link name sets the place in the load order independently of the library's own name.
        // create_symlink throws if the name is taken, so a test can use each name once.
        fs::create_symlink(std::string(OV_TEST_PLUGIN_DIR) + "/" + variant + ".so", Path(name));
    }

    void WriteFile(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before the host opens it. An existing file is replaced.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    std::string ReadFile(const std::string& name) {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    void Load() { host.LoadPlugins(String(dir.c_str())); }

    bool IsLoaded(const std::string& name) {
        // RTLD_NOLOAD gives a handle only if the library is already in the process, so the check
        // cannot load it. A successful call still adds a reference, which dlclose must give back
        // or the library would outlive UnloadPlugins.
        void* handle = dlopen(Path(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) return false;
        dlclose(handle);
        return true;
    }

    // What the loaded test plug-in in the folder under name has seen.
    TestPluginProbe* Probe(const std::string& name) {
        void* handle = dlopen(Path(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) {
            ADD_FAILURE() << name << " is not loaded";
            return nullptr;
        }
        auto probe = reinterpret_cast<TestPluginGetProbeFn>(dlsym(handle, "TestPluginGetProbe"));
        // Drops only the reference taken above. The host's own reference keeps the library mapped,
        // so the function and the probe it returns stay usable until the host unloads the plug-in.
        dlclose(handle);
        return probe != nullptr ? probe() : nullptr;
    }

    // IDs in registry order, which the tests compare as a whole: order and duplicates count, not
    // just presence.
    std::vector<uint32_t> ImageIDs() const {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < host.NumImageFormats(); ++i)
            ids.push_back(host.GetImageFormat(i)->GetFormatID());
        return ids;
    }

    // A test image file: magic, mode, size, then a colour block of pattern bytes.
    static std::string TestImage(const char* magic, char mode, int32_t w, int32_t h) {
        // The header is 4 + 1 + 4 + 4 = 13 bytes, with the sizes in the machine's own byte order.
        // Tests that compare pixels skip these 13 bytes.
        std::string bytes(magic, 4);
        bytes += mode;
        bytes.append(reinterpret_cast<const char*>(&w), 4);
        bytes.append(reinterpret_cast<const char*>(&h), 4);
        // The cast keeps the low byte: position 37 gives 260, stored as 4. Neighbouring bytes
        // differ, so shifted or swapped data shows up, and the row padding is filled too.
        for (size_t i = 0; i < ImageBlockBytes(kImgColor, w, h); ++i) bytes += static_cast<char>(i * 7 + 1);
        return bytes;
    }

    // An existing folder no file can be created in, even by root.
    std::string UnwritableFolder() {
        // Permission bits do not stop root, so a locked folder would prove nothing in that case.
        if (geteuid() == 0) return "/sys";
        const std::string locked = Path("locked");
        fs::create_directory(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        return locked;
    }

    PluginHost host;
    std::string dir;
};

// --- loading ---------------------------------------------------------------

TEST_F(PluginHostTest, KeepsOnlyLibrariesWithTheRightVersionADescriptorAndANewFormat) {
    // Supplies format 900 and comes first by name, which decides the fate of the later libraries
    // that offer 900 as well.
    Link("tp_image_a", "a_image.so");
    Link("tp_wrong_version", "b_wrong_version.so");
    Link("tp_no_version", "c_no_version.so");
    Link("tp_no_desc_entry", "d_no_desc_entry.so");
    Link("tp_null_desc", "e_null_desc.so");
    Link("tp_empty_desc", "f_empty_desc.so");
    // Offers only 900, which is already taken, so nothing of it is registered and it must be
    // unloaded.
    Link("tp_image_a2", "g_same_id.so");
    // Offers 900, 902 and 904. The 900 is a duplicate, but the two new formats are enough to keep
    // the library.
    Link("tp_image_c", "h_one_new_id.so");
    Link("tp_geom_tgeo", "i_geom.so");
    // A working plug-in whose name does not end in .so, so only the name can be the reason it is
    // passed over.
    Link("tp_geom_3ds", "j_not_a_library_name.so.bak");
    WriteFile("k_text.so", "this is not a library\n");
    WriteFile("l_zero.so", "");
    // ReadFile follows the link, so this is the first 300 bytes of a real library: it starts
    // correctly and breaks off.
    WriteFile("m_cut.so", ReadFile("a_image.so").substr(0, 300));
    fs::create_directory(Path("n_folder.so"));
    WriteFile("notes.txt", "ignored");

    Load();

    // 900 comes from a_image.so, 902 and 904 from h_one_new_id.so. With i_geom.so that makes the
    // three modules counted below.
    EXPECT_EQ(ImageIDs(), (std::vector<uint32_t>{900, 902, 904}));
    String name;
    host.GetImageFormat(0)->GetFormatName(name);
    EXPECT_STREQ(name.CStr(), "Test TIMA A");  // the first library in name order wins
    ASSERT_EQ(host.NumGeomFormats(), 1u);
    EXPECT_EQ(host.GetGeomFormat(0)->GetFormatID(), 777u);
    EXPECT_EQ(host.NumModules(), 3u);

    for (const char* kept : {"a_image.so", "h_one_new_id.so", "i_geom.so"})
        EXPECT_TRUE(IsLoaded(kept)) << kept;
    for (const char* dropped :
         {"b_wrong_version.so", "c_no_version.so", "d_no_desc_entry.so", "e_null_desc.so", "f_empty_desc.so",
          "g_same_id.so", "j_not_a_library_name.so.bak"}) {
        EXPECT_FALSE(IsLoaded(dropped)) << dropped;
    }

    // The registries must empty together with the libraries, since the format objects come from
    // plug-in code that is no longer mapped afterwards.
    host.UnloadPlugins();
    EXPECT_EQ(host.NumImageFormats(), 0u);
    EXPECT_EQ(host.NumGeomFormats(), 0u);
    EXPECT_EQ(host.NumModules(), 0u);
    for (const char* kept : {"a_image.so", "h_one_new_id.so", "i_geom.so"})
        EXPECT_FALSE(IsLoaded(kept)) << kept;
}

TEST_F(PluginHostTest, FileNameOrderDecidesWhichDuplicateIsRegistered) {
    // The same two variants as in the test above with their name order reversed, so the other one
    // must win.
    Link("tp_image_a2", "a.so");
    Link("tp_image_a", "b.so");
    Load();
    ASSERT_EQ(ImageIDs(), std::vector<uint32_t>{900});
    String name;
    host.GetImageFormat(0)->GetFormatName(name);
    EXPECT_STREQ(name.CStr(), "Test TIMA A2");
    EXPECT_FALSE(IsLoaded("b.so"));
}

TEST_F(PluginHostTest, ScanningTheSameFolderTwiceAddsNothingAndHoldsNoExtraReference) {
    Link("tp_image_c", "c.so");
    Load();
    // The loader counts references per library. If the second scan kept one more, the single
    // UnloadPlugins below would leave c.so in memory.
    Load();
    EXPECT_EQ(host.NumModules(), 1u);
    EXPECT_EQ(ImageIDs(), (std::vector<uint32_t>{900, 902, 904}));
    host.UnloadPlugins();
    EXPECT_FALSE(IsLoaded("c.so"));
}

TEST_F(PluginHostTest, AMissingFolderLoadsNothing) {
    host.LoadPlugins(String((dir + "/missing").c_str()));
    EXPECT_EQ(host.NumModules(), 0u);
}

TEST_F(PluginHostTest, CountsFollowTheFormatsAbilities) {
    Link("tp_image_a", "a.so");
    Link("tp_image_c", "c.so");
    Link("tp_geom_tgeo", "g.so");
    Load();
    // The registered image formats are 900, 902 and 904. All three write colour, but 904 cannot
    // read, hence two readers and three writers.
    EXPECT_EQ(host.CountImageReaders(), 2u);
    EXPECT_EQ(host.CountImageWriters(kImgColor), 3u);
    EXPECT_EQ(host.CountImageWriters(kImgAlpha), 0u);
    EXPECT_EQ(host.CountGeomImporters(), 1u);
    EXPECT_TRUE(host.CanFormatWrite(kImgColor, 904));
    EXPECT_FALSE(host.CanFormatWrite(kImgColorAlpha, 904));
    // An ID nobody registered is answered with false, not treated as an error.
    EXPECT_FALSE(host.CanFormatWrite(kImgColor, 12345));
}

// --- dialogs ---------------------------------------------------------------

TEST_F(PluginHostTest, OpenModelFilterListsCombinedPatternsThenEachFormatInRegistryOrder) {
    Link("tp_geom_3ds", "a_3ds.so");
    Link("tp_geom_obj", "b_obj.so");
    Load();
    ScriptedUI ui;
    // Entries count from 0: the combined entry is 0, 3DS is 1 and Wavefront is 2. The answers are
    // used up in the order they are queued.
    ui.AnswerOpen("/models/box.obj", 2);
    ui.AnswerOpen("/models/other.obj");
    ui.CancelFileDialog();

    String path;
    ASSERT_TRUE(host.BrowseOpenModel(path));
    EXPECT_STREQ(path.CStr(), "/models/box.obj");
    const FileDialogRequest& first = ui.Prompts()[0].request;
    // The combined entry joins the patterns of both formats, and the formats then follow in the
    // order their libraries were loaded.
    EXPECT_EQ(first.filter,
              "Geometry Files|*.3ds;*.obj|3DS Files (*.3ds)|*.3ds|Wavefront Files (*.obj)|*.obj|"
              "All Files (*.*)|*.*||");
    EXPECT_EQ(first.filterIndex, 0);
    EXPECT_TRUE(first.open);
    EXPECT_TRUE(first.mustExist);
    EXPECT_TRUE(first.hideReadOnly);
    EXPECT_TRUE(first.defaultExt.empty());
    EXPECT_FALSE(first.overMainWindow);

    // The entry the user confirmed on is offered again; a cancel keeps it.
    ASSERT_TRUE(host.BrowseOpenModel(path));
    EXPECT_EQ(ui.Prompts()[1].request.filterIndex, 2);
    EXPECT_FALSE(host.BrowseOpenModel(path));
    // The path is still the one from the second dialog, so the cancelled third one did not touch
    // it.
    EXPECT_STREQ(path.CStr(), "/models/other.obj");
}

TEST_F(PluginHostTest, OpenImageFilterHasOnlyReadableFormatsAndLowerCasePatterns) {
    ScriptedUI ui;
    ui.CancelFileDialog();
    String path;
    EXPECT_FALSE(host.BrowseOpenImage(path));
    // Without readable formats the combined entry is left out altogether instead of being shown
    // with an empty pattern.
    EXPECT_EQ(ui.Prompts()[0].request.filter, "All Files (*.*)|*.*||");

    Link("tp_image_a", "a.so");
    Link("tp_image_c", "c.so");
    Load();
    ui.AnswerOpen("/maps/wood.timc");
    ASSERT_TRUE(host.BrowseOpenImage(path));
    // The filter is built anew for each dialog, so plug-ins loaded since the last call appear. The
    // write-only TIMW format is missing here.
    EXPECT_EQ(ui.Prompts()[1].request.filter,
              "Image Files|*.tima;*.timc|Test TIMA A (*.tima)|*.tima|Test TIMC C (*.timc)|*.timc|"
              "All Files (*.*)|*.*||");
}

TEST_F(PluginHostTest, SaveImageDialogOffersWritersAndReturnsTheChosenFormat) {
    Link("tp_image_a", "a.so");
    Link("tp_image_c", "c.so");
    Load();
    ScriptedUI ui;
    // Index 2 picks the third writer, 904, although 902 is preselected: the user's choice must win
    // over the preferred format.
    ui.AnswerSave("/maps/out.timw", 2);
    ui.AnswerSave("/maps/out.tima");

    String path;
    uint32_t chosen = 0;
    ASSERT_TRUE(host.BrowseSaveImage(path, kImgColor, 902, chosen, 0));
    EXPECT_EQ(chosen, 904u);
    EXPECT_STREQ(path.CStr(), "/maps/out.timw");
    const FileDialogRequest& all = ui.Prompts()[0].request;
    // There is no "All Files" entry, so each entry stands for exactly one format and the index
    // alone tells which was chosen.
    EXPECT_EQ(all.filter,
              "Test TIMA A (*.tima)|*.tima|Test TIMC C (*.timc)|*.timc|Test TIMW C (*.timw)|*.timw||");
    EXPECT_EQ(all.filterIndex, 1);  // the preferred format
    EXPECT_FALSE(all.open);
    // The default extension is BMP even though no loaded format uses it; it does not follow the
    // preselected entry.
    EXPECT_EQ(all.defaultExt, "BMP");
    EXPECT_TRUE(all.confirmOverwrite);
    EXPECT_TRUE(all.hideReadOnly);

    // Must also read: the write-only format drops out and the preferred one
    // is not there, so the first entry is preselected.
    ASSERT_TRUE(host.BrowseSaveImage(path, kImgColor, 904, chosen, 1));
    EXPECT_EQ(ui.Prompts()[1].request.filter, "Test TIMA A (*.tima)|*.tima|Test TIMC C (*.timc)|*.timc||");
    EXPECT_EQ(ui.Prompts()[1].request.filterIndex, 0);
    // Entry 0 of the shorter list is 900. The index has to be looked up in the list this dialog
    // showed, not in the full registry.
    EXPECT_EQ(chosen, 900u);

    // No format writes alpha: no dialog at all.
    EXPECT_FALSE(host.BrowseSaveImage(path, kImgAlpha, 0, chosen, 0));
    // Still two prompts, so the alpha request returned without opening a dialog.
    EXPECT_EQ(ui.Prompts().size(), 2u);
}

TEST_F(PluginHostTest, RememberingSaveDialogPreselectsTheLastChoice) {
    Link("tp_image_c", "c.so");
    Load();
    ScriptedUI ui;
    // c.so is alone here and registers 900, 902 and 904, so index 1 stands for 902.
    ui.AnswerSave("/maps/a.timc", 1);
    ui.CancelFileDialog();
    String path;
    uint32_t chosen = 0;
    // This overload takes no preferred format. The first dialog starts at entry 0, and the second
    // at the entry confirmed in the first.
    ASSERT_TRUE(host.BrowseSaveImage(path, kImgColor, chosen, 0));
    EXPECT_EQ(chosen, 902u);
    EXPECT_FALSE(host.BrowseSaveImage(path, kImgColor, chosen, 0));
    EXPECT_EQ(ui.Prompts()[0].request.filterIndex, 0);
    EXPECT_EQ(ui.Prompts()[1].request.filterIndex, 1);
}

TEST_F(PluginHostTest, ExportDialogOffersExportersAndRemembersTheFormat) {
    Link("tp_geom_3ds", "a_3ds.so");
    Link("tp_geom_obj", "b_obj.so");
    Load();
    ScriptedUI ui;
    // Index 1 is the second exporter, the Wavefront format with ID 1002. The cancelled dialog
    // after it must still open on that entry.
    ui.AnswerSave("/out/model.obj", 1);
    ui.CancelFileDialog();
    String path;
    uint32_t chosen = 0;
    ASSERT_TRUE(host.BrowseExportModel(path, chosen));
    EXPECT_EQ(chosen, 1002u);
    EXPECT_FALSE(host.BrowseExportModel(path, chosen));
    const FileDialogRequest& first = ui.Prompts()[0].request;
    EXPECT_EQ(first.filter, "3DS Files (*.3ds)|*.3ds|Wavefront Files (*.obj)|*.obj||");
    EXPECT_EQ(first.defaultExt, "3DS");
    EXPECT_TRUE(first.confirmOverwrite);
    EXPECT_EQ(first.filterIndex, 0);
    EXPECT_EQ(ui.Prompts()[1].request.filterIndex, 1);
}

// --- images ----------------------------------------------------------------

TEST_F(PluginHostTest, ReadImageFileUsesTheFormatThatTakesTheFile) {
    Link("tp_image_a", "a.so");
    Link("tp_image_c", "c.so");
    Load();
    const std::string bytes = TestImage("TIMC", 'R', 3, 2);
    WriteFile("wood.timc", bytes);

    uint32_t id = 0;
    uint32_t length = 0;
    // The caller owns the returned image, and also the pixel block that GetPixels hands out as an
    // array.
    std::unique_ptr<Image> image(
        host.ReadImageFile(String(Path("wood.timc").c_str()), &id, &length, nullptr));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(id, 902u);
    // The length covers the whole file, header included: 13 + 24 = 37 bytes for this 3x2 image.
    EXPECT_EQ(length, bytes.size());
    EXPECT_EQ(image->GetSize(), Point2i(3, 2));
    std::unique_ptr<uint8_t[]> pixels(image->GetPixels(kImgColor, 0));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pixels.get()), ImageBlockBytes(kImgColor, 3, 2)),
              bytes.substr(13));
    // The first format was offered the file and passed it on.
    EXPECT_EQ(Probe("a.so")->createImageCalls, 1);
}

TEST_F(PluginHostTest, ReadImageFileReportsTheFilesOwnError) {
    Link("tp_image_a", "a.so");
    Link("tp_image_c", "c.so");
    Load();
    WriteFile("short.tima", TestImage("TIMA", 'E', 2, 2));
    WriteFile("unknown.bin", "GARBAGE-GARBAGE-GARBAGE");
    WriteFile("empty.tima", "");
    struct Case {
        const char* file;
        FException::ExCode code;
    };
    const Case cases[] = {
        {"short.tima", FException::kUnexpectedEOF},
        {"unknown.bin", FException::kBadFileFormat},
        {"empty.tima", FException::kBadFileFormat},
        {"missing.tima", FException::kFileNotFound},
    };
    for (const Case& c : cases) {
        try {
            // If a read succeeds by mistake, the image is freed before the failure is recorded.
            // Null is accepted for the ID and the length.
            delete host.ReadImageFile(String(Path(c.file).c_str()), nullptr, nullptr, nullptr);
            ADD_FAILURE() << c.file << " was read";
        } catch (const FException& e) {
            EXPECT_EQ(e.code, c.code) << c.file;
        }
    }
    // A file error of the first format is final: the next is not asked. An
    // empty file is refused before any format sees it.
    EXPECT_EQ(Probe("c.so")->createImageCalls, 1);  // unknown.bin only
}

TEST_F(PluginHostTest, WriteImageFileWritesThroughTheFormatAndReadsBack) {
    Link("tp_image_a", "a.so");
    Load();
    std::vector<uint8_t> color(ImageBlockBytes(kImgColor, 3, 2));
    // Falling values from 255 to 232 over the 24 bytes, so an untouched zero buffer cannot pass
    // for the image.
    for (size_t i = 0; i < color.size(); ++i) color[i] = static_cast<uint8_t>(255 - i);
    const String path(Path("out.tima").c_str());
    ASSERT_TRUE(host.WriteImageFile(path, 900, kImgColor, 0, Point2i(3, 2), color.data(), nullptr));

    uint32_t id = 0;
    std::unique_ptr<Image> image(host.ReadImageFile(path, &id, nullptr, nullptr));
    EXPECT_EQ(id, 900u);
    std::unique_ptr<uint8_t[]> pixels(image->GetPixels(kImgColor, 0));
    EXPECT_TRUE(std::equal(color.begin(), color.end(), pixels.get()));
}

TEST_F(PluginHostTest, AFailedImageWriteLeavesThePreviousFileAndTellsTheUser) {
    Link("tp_image_a", "a.so");
    Load();
    WriteFile("keep.tima", "previous contents");
    // One row of 13 colour pixels is 39 bytes, padded to 40. The 3x2 write above succeeds, while
    // this request makes the test format report a full disk.
    std::vector<uint8_t> color(ImageBlockBytes(kImgColor, 13, 1));
    ScriptedUI ui;
    ui.AnswerMessage(kDlgResultOK);
    EXPECT_FALSE(host.WriteImageFile(String(Path("keep.tima").c_str()), 900, kImgColor, 0, Point2i(13, 1),
                                     color.data(), nullptr));
    const ScriptedPrompt& prompt = ui.OnlyPrompt();
    EXPECT_EQ(prompt.text, "The file \"" + Path("keep.tima") +
                               "\" could not be written for the following reason:\n\nDisk full");
    EXPECT_EQ(prompt.caption, "Orvana PRO");
    EXPECT_EQ(prompt.flags, kDlgOK | kDlgIconStop);
    // The old contents must survive, so the target cannot be opened for writing and truncated
    // before the format has succeeded.
    EXPECT_EQ(ReadFile("keep.tima"), "previous contents");
    // Nothing but the kept file and the plug-in link is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(PluginHostTest, WriteImageFileReportsAnUnwritableFolderAndAnUnknownFormat) {
    Link("tp_image_a", "a.so");
    Load();
    std::vector<uint8_t> color(ImageBlockBytes(kImgColor, 2, 2));
    const std::string denied = UnwritableFolder() + "/out.tima";
    const std::string unknown = Path("out.tima");
    ScriptedUI ui;
    // One answer for each failing write below; a missing or a leftover answer would fail the test.
    ui.AnswerMessage(kDlgResultOK);
    ui.AnswerMessage(kDlgResultOK);
    EXPECT_FALSE(
        host.WriteImageFile(String(denied.c_str()), 900, kImgColor, 0, Point2i(2, 2), color.data(), nullptr));
    EXPECT_FALSE(host.WriteImageFile(String(unknown.c_str()), 555, kImgColor, 0, Point2i(2, 2), color.data(),
                                     nullptr));
    ASSERT_EQ(ui.Prompts().size(), 2u);
    EXPECT_EQ(ui.Prompts()[0].text,
              "The file \"" + denied + "\" could not be written for the following reason:\n\nAccess denied");
    EXPECT_EQ(
        ui.Prompts()[1].text,
        "The file \"" + unknown + "\" could not be written for the following reason:\n\nInvalid parameter");
    // An unknown format ID must be refused before anything is created, or an empty file would stay
    // behind.
    EXPECT_FALSE(fs::exists(unknown));
}

// --- models ----------------------------------------------------------------

TEST_F(PluginHostTest, ImportModelHandsOverTheModelUVsAndLayerSuggestions) {
    Link("tp_geom_tgeo", "g.so");
    Load();
    WriteFile("cube.tgeo", "TGEOL");
    ScriptedUI ui;

    uint32_t id = 0;
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    uint32_t numLayers = 0;
    LayerImportInfo* layers = nullptr;
    ASSERT_TRUE(host.ImportModel(String(Path("cube.tgeo").c_str()), &id, &model, &uvs, &numLayers, &layers));
    // On success the caller owns all three results: the model and the UVs as single objects, the
    // layers as an array that needs delete[].
    std::unique_ptr<GeomObject> ownedModel(model);
    std::unique_ptr<UVMesh> ownedUVs(uvs);
    std::unique_ptr<LayerImportInfo[]> ownedLayers(layers);
    EXPECT_EQ(id, 777u);
    EXPECT_NE(model, nullptr);
    ASSERT_NE(uvs, nullptr);
    EXPECT_EQ(uvs->numTFaces, 1u);
    ASSERT_EQ(numLayers, 2u);
    EXPECT_STREQ(layers[1].name.CStr(), "second");
    EXPECT_TRUE(Probe("g.so")->layersWanted);
    EXPECT_EQ(ui.WaitCursorCount(), 1);
    // Depth 0 after one wait cursor shows that it was taken down again once the import ended.
    EXPECT_EQ(ui.WaitDepth(), 0);
}

TEST_F(PluginHostTest, ImportModelWithoutLayerPointersAsksForNoSuggestions) {
    Link("tp_geom_tgeo", "g.so");
    Load();
    WriteFile("cube.tgeo", "TGEOL");
    // 99 is a marker no import here would produce, so any write to the count shows.
    uint32_t numLayers = 99;
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    // The count pointer is given but the layers pointer is null. That alone turns suggestions off,
    // as there would be nowhere to return the array.
    ASSERT_TRUE(
        host.ImportModel(String(Path("cube.tgeo").c_str()), nullptr, &model, &uvs, &numLayers, nullptr));
    delete model;
    delete uvs;
    EXPECT_FALSE(Probe("g.so")->layersWanted);
    EXPECT_EQ(numLayers, 99u);  // untouched: no suggestions were asked for
}

TEST_F(PluginHostTest, ImportModelReportsFileErrorsWithTheLoadFailedMessage) {
    Link("tp_geom_tgeo", "g.so");
    Load();
    WriteFile("model.xyz", "not a model");
    struct Case {
        const char* file;
        const char* reason;
        int openFileCalls;  // after the case
    };
    // The call counts add up over the cases, because the plug-in stays loaded: 0 after the missing
    // file, then 1 after the file it looks at and rejects.
    const Case cases[] = {
        {"missing.tgeo", "File not found", 0},  // no plug-in is asked
        {"model.xyz", "Invalid file format", 1},
    };
    for (const Case& c : cases) {
        ScriptedUI ui;
        ui.AnswerMessage(kDlgResultOK);
        GeomObject* model = nullptr;
        UVMesh* uvs = nullptr;
        EXPECT_FALSE(host.ImportModel(String(Path(c.file).c_str()), nullptr, &model, &uvs, nullptr, nullptr));
        // The pointers stay null after a failure, so the caller has nothing to free.
        EXPECT_EQ(model, nullptr);
        EXPECT_EQ(uvs, nullptr);
        const ScriptedPrompt& prompt = ui.OnlyPrompt();
        EXPECT_EQ(prompt.text, "Orvana PRO was unable to load the model \"" + Path(c.file) +
                                   "\". Loading failed because:\n\n" + c.reason);
        EXPECT_EQ(prompt.caption, "Load Failed");
        EXPECT_EQ(prompt.flags, 0);
        EXPECT_EQ(Probe("g.so")->openFileCalls, c.openFileCalls) << c.file;
    }
}

TEST_F(PluginHostTest, ImportModelLeavesAFormatsOwnFailureToTheFormat) {
    Link("tp_geom_tgeo", "g.so");
    Load();
    // The letter after the TGEO magic steers the test plug-in. With F it fails on its own account
    // and shows its own message box.
    WriteFile("broken.tgeo", "TGEOF");
    ScriptedUI ui;
    ui.AnswerMessage(kDlgResultOK);
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    EXPECT_FALSE(
        host.ImportModel(String(Path("broken.tgeo").c_str()), nullptr, &model, &uvs, nullptr, nullptr));
    // OnlyPrompt also rules out a second box: the host must not add "Load Failed" to a failure the
    // format has already explained.
    EXPECT_EQ(ui.OnlyPrompt().caption, "Test Import");
}

TEST_F(PluginHostTest, ImportModelRefusesAModelWhoseIndicesRunPastItsArrays) {
    Link("tp_geom_tgeo", "g.so");
    Load();
    // Two kinds of damaged result, one file letter each. The plug-in lets both through, so the
    // check has to be made by the host.
    for (const char* contents : {"TGEOB", "TGEOU"}) {
        WriteFile("bad.tgeo", contents);
        ScriptedUI ui;
        ui.AnswerMessage(kDlgResultOK);
        GeomObject* model = nullptr;
        UVMesh* uvs = nullptr;
        EXPECT_FALSE(
            host.ImportModel(String(Path("bad.tgeo").c_str()), nullptr, &model, &uvs, nullptr, nullptr))
            << contents;
        // Whatever the plug-in built is not passed on, so the caller never sees arrays that its
        // indices would run past.
        EXPECT_EQ(model, nullptr);
        EXPECT_EQ(uvs, nullptr);
        EXPECT_EQ(ui.OnlyPrompt().text, "Orvana PRO was unable to load the model \"" + Path("bad.tgeo") +
                                            "\". Loading failed because:\n\nInvalid file format");
    }
}

TEST_F(PluginHostTest, ExportModelPassesTheRecordAndReportsWriteErrors) {
    Link("tp_geom_tgeo", "g.so");
    Load();
    ModelExportLayer layer;
    ModelExportInfo info;
    info.modelFormat = 777;
    info.numLayers = 1;
    // The record only points at the layer, which therefore has to live until the last export
    // below.
    info.layers = &layer;

    info.fileName = Path("out.tgeo").c_str();
    EXPECT_TRUE(host.ExportModel(777, &info));
    EXPECT_EQ(Probe("g.so")->exportFile, Path("out.tgeo"));
    EXPECT_EQ(Probe("g.so")->exportLayers, 1u);

    ScriptedUI ui;
    ui.AnswerMessage(kDlgResultOK);
    ui.AnswerMessage(kDlgResultOK);
    info.fileName = Path("deny.tgeo").c_str();
    EXPECT_FALSE(host.ExportModel(777, &info));
    // info.modelFormat is still 777, so it is the first argument that selects the format, and 4242
    // is not registered.
    EXPECT_FALSE(host.ExportModel(4242, &info));
    ASSERT_EQ(ui.Prompts().size(), 2u);
    EXPECT_EQ(ui.Prompts()[0].text, "The file \"" + Path("deny.tgeo") +
                                        "\" could not be written for the following reason:\n\nAccess denied");
    EXPECT_EQ(ui.Prompts()[0].caption, "Object Export");
    EXPECT_EQ(ui.Prompts()[0].flags, kDlgOK | kDlgIconStop);
    EXPECT_EQ(ui.Prompts()[1].text,
              "The file \"" + Path("deny.tgeo") +
                  "\" could not be written for the following reason:\n\nInvalid parameter");
    // out.tgeo and deny.tgeo reached the plug-in. The unknown format was refused before any
    // plug-in was called.
    EXPECT_EQ(Probe("g.so")->exportCalls, 2);
}

// A format whose question about blended layers the user answers No writes
// nothing and says nothing more; that export once counted as done.
TEST_F(PluginHostTest, AnExportThatWroteNothingIsNotReportedAsDone) {
    Link("tp_geom_tgeo", "g.so");
    Load();
    ModelExportInfo info;
    info.modelFormat = 777;
    // No answers are queued, so any message box during the exports below would fail the test.
    ScriptedUI ui;
    info.fileName = Path("decline.tgeo").c_str();
    EXPECT_FALSE(host.ExportModel(777, &info));
    WriteFile("decline-old.tgeo", "earlier export");
    info.fileName = Path("decline-old.tgeo").c_str();
    // The file exists after the call, so its presence alone cannot mean success; the host must
    // notice that this export did not write it.
    EXPECT_FALSE(host.ExportModel(777, &info)) << "an earlier file left as it was is no export";
    EXPECT_TRUE(ui.Prompts().empty());
    // Written over an earlier file, it counts.
    WriteFile("again.tgeo", "earlier export");
    info.fileName = Path("again.tgeo").c_str();
    EXPECT_TRUE(host.ExportModel(777, &info));
    // All three exports reached the plug-in, so the two false results were judged by the outcome
    // and not by refusing the call.
    EXPECT_EQ(Probe("g.so")->exportCalls, 3);
}

}  // namespace
