// Zap and the project actions that end a pending link, driven through the
// real host, the channel and the test link, with scripted dialogs.

#include <fstream>

#include "kernel/TriObject.h"
#include "livelink/LinkTestSupport.h"
#include "project/LayerInfo.h"
#include "project/TextureImage.h"

using namespace linktest;

namespace {

// Gives an 8 x 8 image that carries a file name though nothing here writes the file. It is marked
// unmodified so that the unsaved mask in Prepare is the only image behind a save offer; the first
// test counts exactly one prompt.
TextureImage* Image(bool alpha, const char* file) {
    TextureImage* image = new TextureImage;
    image->CreateBlank(8, 8, true, alpha, true);
    image->fileName = file;
    image->SetModified(false);
    return image;
}

// Each test calls Prepare first, then sets the link's flags through control, queues the dialog
// answers and runs a project command. The flags must come after Prepare, because LoadLinks resets
// the control. The replies are then read from the client with Next.
class ZapTest : public LinkTest {
  protected:
    // A pending request whose model (a 2 x 2 grid, 8 faces, with its own
    // coordinates) came through the link, and three layers: "Glaze" (alpha
    // from its texture, tiled in U), "Stain" (hidden, a mask that exists only
    // in memory, a quarter opaque, half the faces) and "Empty" (no image,
    // never sent). The panel shows Stain above Glaze above Empty.
    void Prepare() {
        // The order matters: the socket must listen before the client connects, and MakePending
        // runs the texturize request whose model the layers below are laid on. Its execute message
        // has id 3, the id the final ack is checked against.
        LoadLinks({"tl_link"});
        Serve();
        MakePending(client, "(\"grid:2\")");
        Project& p = TheProject();
        glaze = p.AddLayer(Image(true, "/data/glaze.png"));
        stain = p.AddLayer(Image(false, "/data/stain.png"));
        const uint32_t empty = p.AddLayer(nullptr);
        auto info = [&](uint32_t layer, const char* name) {
            LayerInfo* i = new LayerInfo(layer);
            i->name = name;
            return i;
        };
        LayerInfo* stainInfo = info(stain, "Stain");
        stainInfo->alphaSource = kAlphaFile;
        // The mask gets no file name and is not marked unmodified, unlike the images from Image.
        // It is what the save offer is about.
        TextureImage* mask = new TextureImage;
        mask->CreateBlank(8, 8, false, true, true);  // painted, never saved
        stainInfo->SetAlphaImage(mask);
        stainInfo->opacity = 0.25f;
        LayerInfo* glazeInfo = info(glaze, "Glaze");
        glazeInfo->alphaSource = kAlphaFromImage;
        // The layers were created as Glaze, Stain, Empty but are listed as Stain, Glaze, Empty, so
        // a transfer in creation order would fail the first test.
        p.layerInfos.Append(stainInfo);
        p.layerInfos.Append(glazeInfo);
        p.layerInfos.Append(info(empty, "Empty"));
        // Both tiling bits are named but only U is given as set, so the record is expected with
        // tileU 1 and tileV 0.
        p.SetLayerFlags(glaze, kLayerTileU | kLayerTileV, kLayerTileU);
        p.SetLayerFlags(stain, kLayerHidden, kLayerHidden);
        // The array's size has to match the model: 2 x 2 squares of two triangles make 8 faces.
        // Faces 0 to 3 are set and 4 to 7 stay clear.
        BitArray half(8);
        for (uint32_t f = 0; f < 4; ++f) half.Set(f);
        p.model->SetAffectedFaces(stain, half);
        p.RebuildAllMappings();
        // Cleared last, since the edits above belong to the setup and must not count as unsaved
        // work.
        p.modified = 0;
    }

    // The save-modified offers a zap makes with the mask above unsaved.
    void AnswerMaskOfferNo() { ui.AnswerMessage(kDlgResultNo); }

    ChannelClient client;
    // Installs itself as the link dialogs when constructed and removes itself when destroyed.
    ScriptedLinkUI linkUI;
    uint32_t glaze = 0;
    uint32_t stain = 0;
};

}  // namespace

TEST_F(ZapTest, LayersGoOneRecordPerLayerInPanelOrderAndTheProgramEnds) {
    Prepare();
    // With maps unsupported only layers remain, so there is no output question to script.
    control->supportGMG = false;
    ASSERT_TRUE(ZapEnabled());
    AnswerMaskOfferNo();
    ASSERT_TRUE(ZapCommand());
    EXPECT_TRUE(linkUI.asked.empty()) << "a layers-only link is not asked";
    EXPECT_EQ(ui.Prompts().size(), 1u);

    ASSERT_EQ(control->layers.size(), 2u);
    const TestLinkControl::Layer& s = control->layers[0];
    EXPECT_EQ(s.name, "Stain");
    EXPECT_EQ(s.texFile, "/data/stain.png");
    EXPECT_EQ(s.alphaInTexture, 0);
    EXPECT_EQ(s.alphaFile, "") << "a mask only in memory goes without a file name";
    // Coordinates cover all 8 faces although the layer affects only 4; the face set alone carries
    // that restriction.
    EXPECT_EQ(s.uvFaces, 8u);
    EXPECT_EQ(s.faces, (std::vector<bool>{true, true, true, true, false, false, false, false}));
    EXPECT_FLOAT_EQ(s.opacity, 0.25f);
    EXPECT_EQ(s.tileU + s.tileV, 0);
    const TestLinkControl::Layer& g = control->layers[1];
    EXPECT_EQ(g.name, "Glaze");
    EXPECT_EQ(g.texFile, "/data/glaze.png");
    EXPECT_EQ(g.alphaInTexture, 1);
    EXPECT_EQ(g.faces, std::vector<bool>(8, true));
    EXPECT_EQ(g.tileU, 1);
    EXPECT_EQ(g.tileV, 0);

    // Done: answered positively, the conversation and the program end.
    EXPECT_EQ(Next(client, 3), Reply::kPositive);
    // Nothing is pumped here: the ack and the terminate were already sent while ZapCommand ran.
    EXPECT_EQ(Next(client), Reply::kClosed);
    EXPECT_TRUE(linkUI.hidden);
    EXPECT_TRUE(linkUI.ended);
    // SetUp put the user in control, so the zap itself must have changed this.
    EXPECT_FALSE(host().UserInControl());
    EXPECT_FALSE(TheProject().HasModel()) << "closed without questions";
}

TEST_F(ZapTest, OutputChoiceFollowsWhatTheLinkSupports) {
    struct Case {
        bool layers;
        bool maps;
        std::vector<LinkUI::Output> answers;
        std::vector<std::string> asked;
        bool sentLayers;
        bool sentMap;
    };
    // The output question comes up only when the link supports both kinds. With both and the
    // answer kMap, for example, "output:Test Host" and then "map" are asked, no layer arrives and
    // a map does.
    const Case cases[] = {
        {true, false, {}, {}, true, false},
        {false, true, {}, {"map"}, false, true},
        {true, true, {LinkUI::Output::kLayers}, {"output:Test Host"}, true, false},
        {true, true, {LinkUI::Output::kMap}, {"output:Test Host", "map"}, false, true},
        {true, true, {LinkUI::Output::kCancel}, {"output:Test Host"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layers << c.maps << c.answers.size());
        Prepare();
        control->supportLayers = c.layers;
        control->supportGMG = c.maps;
        linkUI.asked.clear();
        // A row without answers also guards against a needless question, since ScriptedLinkUI
        // reports a failure when its queue is empty.
        linkUI.outputs.assign(c.answers.begin(), c.answers.end());
        AnswerMaskOfferNo();
        const bool sent = ZapCommand();
        EXPECT_EQ(sent, c.sentLayers || c.sentMap);
        EXPECT_EQ(linkUI.asked, c.asked);
        EXPECT_EQ(!control->layers.empty(), c.sentLayers);
        EXPECT_EQ(!control->maps.empty(), c.sentMap);
        // The framework runs these once per test, so each row calls them itself to start with a
        // new server, an empty project and a freshly loaded control.
        TearDown();
        SetUp();
        linkUI = ScriptedLinkUI();
        // The temporary assigned above installed itself and then set the link dialogs to null when
        // it was destroyed, so the member has to be installed again.
        SetLinkUI(&linkUI);
    }
}

TEST_F(ZapTest, MapDialogOpensInLinkModeAndALayerTargetSendsItsCoordinates) {
    Prepare();
    control->supportLayers = false;
    control->allowAnyUV = true;
    control->allowMultiGMG = true;
    control->defImageType = 77;
    // A layer's number as target replaces the default kLinkModelTarget, and the link is then
    // expected to get that layer's coordinates.
    linkUI.mapTarget = static_cast<int32_t>(glaze);
    AnswerMaskOfferNo();
    ASSERT_TRUE(ZapCommand());
    EXPECT_TRUE(linkUI.lastOptions.allowLayerTargets);
    EXPECT_TRUE(linkUI.lastOptions.allowMultiGMG);
    EXPECT_EQ(linkUI.lastOptions.defImageType, 77u);
    ASSERT_EQ(control->maps.size(), 1u);
    EXPECT_EQ(control->maps[0], "/tmp/map.png");
    EXPECT_TRUE(control->mapWithLayerUVs);
}

TEST_F(ZapTest, FailedOrCancelledZapKeepsProjectAndPendingLink) {
    Prepare();
    control->zap = false;
    control->supportGMG = false;
    AnswerMaskOfferNo();
    EXPECT_FALSE(ZapCommand());
    // The link counts the attempt even though it refuses. The count staying at 1 after the second
    // command therefore shows that Cancel stopped it before the link was called.
    EXPECT_EQ(control->zaps, 1);
    // Cancel on the save-modified offer ends the command before any transfer.
    ui.AnswerMessage(kDlgResultCancel);
    EXPECT_FALSE(ZapCommand());
    EXPECT_EQ(control->zaps, 1);
    EXPECT_TRUE(host().isLinkPending());
    EXPECT_EQ(TheProject().NumLayers(), 3u);
    EXPECT_FALSE(linkUI.ended);
    EXPECT_EQ(Next(client), Reply::kNone) << "the request stays unanswered";
}

TEST_F(ZapTest, ZapIsEnabledOnlyWithAPendingLinkAndSomethingToSend) {
    EXPECT_FALSE(ZapEnabled());
    LoadLinks({"tl_link"});
    Serve();
    MakePending(client, "(\"grid:1\")");
    control->supportGMG = false;
    EXPECT_FALSE(ZapEnabled()) << "layers only, and no layer with an image";
    // The map path needs no layer, so the same project without layers now qualifies.
    control->supportGMG = true;
    EXPECT_TRUE(ZapEnabled()) << "the model has coordinates of its own";
}

TEST_F(ZapTest, CloseProjectAsksFirstAndCancelKeepsEverything) {
    Prepare();
    ui.AnswerMessage(kDlgResultCancel);
    EXPECT_FALSE(CloseProjectQuestions());
    EXPECT_TRUE(host().isLinkPending());
    EXPECT_EQ(TheProject().NumLayers(), 3u);
    EXPECT_EQ(Next(client), Reply::kNone);

    // Answers are used in order: OK to ending the link, then No to saving the mask.
    ui.AnswerMessage(kDlgResultOK);
    AnswerMaskOfferNo();
    EXPECT_TRUE(CloseProjectQuestions());
    EXPECT_FALSE(host().isLinkPending());
    // Closing without a zap answers the held request negatively, where a successful zap answers
    // positively.
    EXPECT_EQ(Next(client, 3), Reply::kNegative);
    EXPECT_EQ(Next(client), Reply::kClosed);
}

TEST_F(ZapTest, ImportModelWhilePendingAsksFirstAndEndsTheLinkAfterTheImport) {
    Prepare();
    ui.AnswerMessage(kDlgResultCancel);
    EXPECT_FALSE(TheProject().ImportModelCommand());
    EXPECT_EQ(ui.Prompts().size(), 1u) << "no file dialog after Cancel";
    EXPECT_TRUE(host().isLinkPending());

    const std::string obj = linkDir.File("tri.obj");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the import reads it.
    std::ofstream(obj) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    ui.AnswerMessage(kDlgResultOK);
    ui.AnswerOpen(obj);
    ui.AnswerMessage(kDlgResultNo);  // no layers from the model's suggestion
    ASSERT_TRUE(TheProject().ImportModelCommand());
    EXPECT_STREQ(TheProject().modelFileName.CStr(), obj.c_str());
    EXPECT_FALSE(host().isLinkPending());
    EXPECT_EQ(Next(client, 3), Reply::kNegative);
    EXPECT_EQ(Next(client), Reply::kClosed);
}

TEST_F(ZapTest, NewOrOpenWhilePendingTerminatesOrKeepsTheModel) {
    struct Case {
        const char* what;
        LinkUI::Replace answer;
        bool open;  // open a missing project file instead of a new project
        bool modelAfter;
        bool pendingAfter;
    };
    // Preserve keeps model and request only if the command succeeds; after a failed open both are
    // gone.
    const Case cases[] = {
        {"cancel", LinkUI::Replace::kCancel, false, true, true},
        {"terminate, new", LinkUI::Replace::kTerminate, false, false, false},
        {"preserve, new", LinkUI::Replace::kPreserve, false, true, true},
        {"preserve, failed open", LinkUI::Replace::kPreserve, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare();
        linkUI.replaces = {c.answer};
        // Cancel stops the command before the save offer, so an answer queued for that row would
        // be left over.
        if (c.answer != LinkUI::Replace::kCancel) AnswerMaskOfferNo();
        if (c.open) ui.AnswerMessage(kDlgResultOK);  // the open error
        const bool done =
            c.open ? OpenProjectCommand(String(linkDir.File("missing.ovp").c_str())) : NewProjectCommand();
        EXPECT_EQ(done, c.answer != LinkUI::Replace::kCancel && !c.open);
        EXPECT_EQ(TheProject().HasModel(), c.modelAfter);
        EXPECT_EQ(host().isLinkPending(), c.pendingAfter);
        // Holds in every row, even after Cancel or a failed open, so a kept model never carries
        // over to a later document.
        EXPECT_EQ(TheProject().keepModel, 0);
        if (c.answer == LinkUI::Replace::kPreserve && !c.open) {
            // The new project starts with fresh face sets on the kept model.
            EXPECT_EQ(TheProject().NumLayers(), 0u);
            BitArray faces;
            TheProject().model->GetAffectedFaces(stain, faces);
            // Prepare gave this layer number 4 of the 8 faces; all 8 show that the old set did not
            // survive on the kept model.
            EXPECT_EQ(faces.NumberSet(), 8u);
        }
        EXPECT_EQ(Next(client, 3), c.pendingAfter ? Reply::kNone : Reply::kNegative);
        TearDown();
        SetUp();
        // The same client object connects again in the next Prepare, so its old connection is
        // closed first.
        client.Close();
        linkUI = ScriptedLinkUI();
        SetLinkUI(&linkUI);
    }
}
