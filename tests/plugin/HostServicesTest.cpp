// The host functions plug-ins call (message box, file dialogs) and the UI
// services behind them: scripted, headless and the built-in fallback.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/ProgramStrings.h"
#include "common/ScriptedUI.h"
#include "kernel/String.h"
#include "kernel/UVMesh.h"
#include "platform/HeadlessUIServices.h"
#include "plugin/HostServices.h"
#include "plugin/PluginInterface.h"

namespace {

// Calls the host functions with a UI services object in place, or with none, and checks both the
// value returned and what the user would have been shown. With ScriptedUI a test queues its
// answers first, makes the call, then reads the recorded prompts. HeadlessUIServices is installed
// by hand through SetUIServices and judged by the text it prints. The installed services are
// shared by the whole process, so a test must leave none behind for the next one. The remaining
// tests check the plain records, the image row sizes and the live link hook.
class HostServicesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { RegisterProgramStrings(); }
};

TEST_F(HostServicesTest, ShowDialogBoxShowsValidFlagsAndPassesTheAnswerBack) {
    struct Case {
        uint16_t flags;
        uint16_t answer;
    };
    // The Yes/No flags appear twice with different answers, so a function that returned a fixed
    // result per button set would fail one of the two rows.
    const Case cases[] = {
        {kDlgOK | kDlgIconStop, kDlgResultOK},
        {kDlgOKCancel | kDlgIconInformation, kDlgResultCancel},
        {kDlgYesNo | kDlgIconQuestion, kDlgResultYes},  // 0x12
        {kDlgYesNo | kDlgIconQuestion, kDlgResultNo},
        {kDlgYesNoCancel | kDlgIconExclamation, kDlgResultCancel},
    };
    for (const Case& c : cases) {
        // A fresh object per case keeps the record at one prompt, which OnlyPrompt relies on.
        ScriptedUI ui;
        ui.AnswerMessage(c.answer);
        EXPECT_EQ(ShowDialogBox(String("Question?"), String("Caption"), c.flags), c.answer);
        const ScriptedPrompt& prompt = ui.OnlyPrompt();
        EXPECT_EQ(prompt.kind, ScriptedPrompt::kMessage);
        EXPECT_EQ(prompt.text, "Question?");
        EXPECT_EQ(prompt.caption, "Caption");
        EXPECT_EQ(prompt.flags, c.flags);
    }
}

TEST_F(HostServicesTest, ShowDialogBoxWithInvalidFlagsReturnsFourWithoutShowingAnything) {
    ScriptedUI ui;  // any prompt would fail the test
    // 0x52 is the valid 0x12 with 0x40 added: a good button set and icon do not make up for one
    // unknown bit.
    for (uint16_t flags : {0x05, 0x04, 0x0F, 0x40, 0x52, 0x100, 0x8000}) {
        EXPECT_EQ(ShowDialogBox(String("x"), String("y"), flags), kDlgResultInvalid) << flags;
    }
    EXPECT_TRUE(ui.Prompts().empty());
}

TEST_F(HostServicesTest, SafeAnswersAreNoCancelOrOK) {
    // The icon bits play no part in the choice. For Yes/No the answer is No, so a question nobody
    // sees never agrees to anything.
    EXPECT_EQ(SafeDialogAnswer(kDlgOK), kDlgResultOK);
    EXPECT_EQ(SafeDialogAnswer(kDlgOKCancel | kDlgIconQuestion), kDlgResultCancel);
    EXPECT_EQ(SafeDialogAnswer(kDlgYesNo | kDlgIconQuestion), kDlgResultNo);
    EXPECT_EQ(SafeDialogAnswer(kDlgYesNoCancel), kDlgResultCancel);
}

TEST_F(HostServicesTest, WithoutInstalledServicesQuestionsGetTheSafeAnswer) {
    // Stops here if an earlier test left services installed, since the calls below would then not
    // reach the fallback.
    ASSERT_EQ(GetUIServices(), nullptr);
    // Capturing has to begin before the call; GetCapturedStderr ends it and returns the text.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowDialogBox(String("Replace it?"), String("Save"), kDlgYesNo | kDlgIconQuestion),
              kDlgResultNo);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Save: Replace it?\n");
    // A non-empty start value shows that the refused dialog leaves the caller's path alone.
    String path("unchanged");
    EXPECT_FALSE(BrowseForFile(path, 1, "obj"));
    EXPECT_STREQ(path.CStr(), "unchanged");
}

TEST_F(HostServicesTest, HeadlessServicesPrintCaptionAndTextAndCancelDialogs) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    HeadlessUIServices headless(out);
    // The host gets the address of a local object. The checks up to the reset are EXPECTs, because
    // an ASSERT would return early and leave a dangling pointer installed.
    SetUIServices(&headless);
    EXPECT_EQ(ShowDialogBox(String("Disk full"), String("Orvana PRO"), kDlgOK), kDlgResultOK);
    EXPECT_EQ(ShowDialogBox(String("Continue?"), String("Zap"), kDlgOKCancel | kDlgIconQuestion),
              kDlgResultCancel);
    String path;
    EXPECT_FALSE(BrowseForFile(path, 0, "png"));
    EXPECT_EQ(GetAppWindow(), nullptr);
    SetUIServices(nullptr);

    // The stream was last written to, and C requires a reposition before the same stream is read.
    std::rewind(out);
    char text[256] = {};
    const size_t n = std::fread(text, 1, sizeof(text) - 1, out);
    std::fclose(out);
    // Two lines for three calls: the cancelled file dialog prints nothing.
    EXPECT_EQ(std::string(text, n), "Orvana PRO: Disk full\nZap: Continue?\n");
}

TEST_F(HostServicesTest, BrowseForFileOffersOneEntryPerExtensionAndAllFiles) {
    ScriptedUI ui;
    ui.AnswerOpen("/models/cube.obj");
    String path;
    // One extension comes without a dot and one with it; both must end up as "*.ext" in the
    // filter. The 1 asks for an open dialog, 0 for a save dialog.
    ASSERT_TRUE(BrowseForFile(path, 1, "obj;.mtl"));
    EXPECT_STREQ(path.CStr(), "/models/cube.obj");

    const FileDialogRequest& request = ui.OnlyPrompt().request;
    EXPECT_TRUE(request.open);
    EXPECT_EQ(request.filter, "*.obj|*.obj|*.mtl|*.mtl|All Files (*.*)|*.*||");
    EXPECT_EQ(request.defaultExt, "obj");
    EXPECT_TRUE(request.mustExist);
    EXPECT_FALSE(request.confirmOverwrite);
    EXPECT_TRUE(request.hideReadOnly);
    EXPECT_TRUE(request.overMainWindow);

    // Feeds the filter just built back through the parser, so the writer and the reader of the
    // format are held to the same rules.
    const auto entries = ParseDialogFilter(request.filter);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].description, "*.mtl");
    EXPECT_EQ(entries[1].pattern, "*.mtl");
    EXPECT_EQ(entries[2].pattern, "*.*");
}

TEST_F(HostServicesTest, BrowseForFileSaveAsksBeforeOverwritingAndCancelKeepsThePath) {
    ScriptedUI ui;
    ui.CancelFileDialog();
    String path("/old/name.3ds");
    EXPECT_FALSE(BrowseForFile(path, 0, ".3ds"));
    EXPECT_STREQ(path.CStr(), "/old/name.3ds");
    const FileDialogRequest& request = ui.OnlyPrompt().request;
    EXPECT_FALSE(request.open);
    EXPECT_FALSE(request.mustExist);
    EXPECT_TRUE(request.confirmOverwrite);
    EXPECT_EQ(request.initialPath, "/old/name.3ds");
    EXPECT_EQ(request.filter, "*.3ds|*.3ds|All Files (*.*)|*.*||");
}

TEST_F(HostServicesTest, PromptFilenameTurnsNulSeparatedPairsIntoEntries) {
    ScriptedUI ui;
    // Entry 1 is Bitmaps, yet the path comes back as answered: choosing an entry does not rewrite
    // its extension.
    ui.AnswerSave("/maps/out.tga", 1);
    // The literal adds its own NUL after the last written one, and the resulting empty string ends
    // the list of pairs.
    const char filter[] = "Targets\0*.tga\0Bitmaps\0*.bmp;*.dib\0";
    char buffer[64] = "start.tga";
    ASSERT_TRUE(PromptFilename(0, buffer, sizeof(buffer), "tga", filter, "Save Map"));
    EXPECT_STREQ(buffer, "/maps/out.tga");

    const FileDialogRequest& request = ui.OnlyPrompt().request;
    EXPECT_FALSE(request.open);
    EXPECT_EQ(request.filter, "Targets|*.tga|Bitmaps|*.bmp;*.dib||");
    EXPECT_EQ(request.title, "Save Map");
    EXPECT_EQ(request.defaultExt, "tga");
    EXPECT_EQ(request.initialPath, "start.tga");
    EXPECT_TRUE(request.keepWorkingDir);
    EXPECT_TRUE(request.hideReadOnly);
    EXPECT_TRUE(request.confirmOverwrite);
}

TEST_F(HostServicesTest, PromptFilenameRefusesAPathLongerThanTheBuffer) {
    ScriptedUI ui;
    ui.AnswerOpen("/a/path/that/is/too/long.obj");
    // The answer has 28 characters and needs 29 bytes, but the buffer holds 12. The call must fail
    // and keep the old name rather than return a cut-off path.
    char buffer[12] = "keep.obj";
    EXPECT_FALSE(PromptFilename(1, buffer, sizeof(buffer), nullptr, nullptr, nullptr));
    EXPECT_STREQ(buffer, "keep.obj");
    EXPECT_TRUE(ui.OnlyPrompt().request.mustExist);
}

TEST_F(HostServicesTest, ParseDialogFilterStopsAtTheClosingBars) {
    // The empty field between the two bars ends the list, so the well-formed pair after it is not
    // read.
    auto entries = ParseDialogFilter("A (*.a)|*.a|B|*.b;*.c||ignored|*.x|");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].description, "A (*.a)");
    EXPECT_EQ(entries[1].pattern, "*.b;*.c");
    EXPECT_EQ(ParseDialogFilter("Only|*.o").size(), 1u);  // no closing bar
    EXPECT_TRUE(ParseDialogFilter("|").empty());
    EXPECT_TRUE(ParseDialogFilter("").empty());
}

TEST_F(HostServicesTest, ScriptedUIFailsOnPromptsItDoesNotExpect) {
    // The macro passes only if the block raises exactly one non-fatal failure with this text. The
    // ScriptedUI lives inside the block so that its destruction is covered too.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedUI ui;
            ShowDialogBox(String("Unasked"), String("Oops"), kDlgOK);
        },
        "unexpected message box");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedUI ui;
            ui.AnswerMessage(kDlgResultYes);  // not offered by an OK box
            ShowDialogBox(String("Done"), String("Info"), kDlgOK | kDlgIconInformation);
        },
        "not offered");
    // No dialog is opened here; the failure comes from the answer still being queued when the
    // object goes away.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedUI ui;
            ui.AnswerMessage(kDlgResultOK);
        },
        "never asked for");
}

TEST(PluginRecordsTest, LayerImportInfoStartsWithTheDocumentedDefaults) {
    LayerImportInfo info;
    EXPECT_TRUE(info.name.IsEmpty());
    EXPECT_TRUE(info.texFile.IsEmpty());
    EXPECT_TRUE(info.alphaFile.IsEmpty());
    EXPECT_EQ(info.projType, 4u);
    EXPECT_TRUE(info.gizmoTM == Matrix3::kIdentityMtx);
    EXPECT_EQ(info.faces.GetSize(), 0u);
    EXPECT_FLOAT_EQ(info.opacity, 1.0f);
    EXPECT_EQ(info.tileU, 1);
    EXPECT_EQ(info.tileV, 1);
    EXPECT_EQ(info.hidden, 0);
}

TEST(PluginRecordsTest, PixelRowsArePaddedToFourBytes) {
    // Colour takes 3 bytes a pixel and alpha 1, rounded up to a multiple of 4: 5 colour pixels are
    // 15 bytes, stored as 16. A 3x2 colour block is 9 bytes a row, padded to 12, so 24 in all.
    EXPECT_EQ(ImageRowBytes(kImgColor, 1), 4u);
    EXPECT_EQ(ImageRowBytes(kImgColor, 4), 12u);
    EXPECT_EQ(ImageRowBytes(kImgColor, 5), 16u);
    EXPECT_EQ(ImageRowBytes(kImgAlpha, 5), 8u);
    EXPECT_EQ(ImageRowBytes(kImgAlpha, 8), 8u);
    EXPECT_EQ(ImageBlockBytes(kImgColor, 3, 2), 24u);
    EXPECT_EQ(ImageBlockBytes(kImgAlpha, 0, 5), 0u);
}

TEST(PluginRecordsTest, LiveLinkLoadModelHandsTheObjectsToTheInstalledHandler) {
    // Static, so that the lambda can set it without a capture.
    static UVMesh* received = nullptr;
    SetLiveLinkLoadModelHook([](GeomObject*, UVMesh* uvs) { received = uvs; });
    auto uvs = std::make_unique<UVMesh>();
    // The unique_ptr still owns the mesh, so LoadModel must not delete it when a handler is
    // installed; that would free it twice.
    LiveLink::LoadModel(nullptr, uvs.get());
    EXPECT_EQ(received, uvs.get());
    SetLiveLinkLoadModelHook(nullptr);
    // Without a handler the objects are released (the sanitizer build checks
    // that nothing leaks).
    LiveLink::LoadModel(nullptr, new UVMesh);
}

}  // namespace
