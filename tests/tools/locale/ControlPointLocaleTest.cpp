// Control-point names under a German locale (this suite runs with
// LC_ALL=de_DE.UTF-8): names that differ only in the case of an umlaut are
// the same name, and the layer list sorts by German collation.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/ProgramStrings.h"
#include "mapping/ControlPointList.h"
#include "project/LayerInfo.h"
#include "project/Project.h"
#include "tools/ControlPointCommands.h"

namespace {

class ControlPointLocaleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* all = std::getenv("LC_ALL");
        ASSERT_TRUE(all != nullptr && std::string(all) == "de_DE.UTF-8") << "run with LC_ALL=de_DE.UTF-8";
        static bool once = [] {
            RegisterProgramStrings();
            return true;
        }();
        (void)once;
        TheProject().Clear();
    }
    void TearDown() override { TheProject().Clear(); }
    static uint32_t AddLayer(const char* name) {
        Project& p = TheProject();
        const uint32_t index = p.AddLayer(nullptr);
        auto* info = new LayerInfo(index);
        info->name = name;
        p.layerInfos.Append(info);
        return index;
    }
};

TEST_F(ControlPointLocaleTest, UmlautCaseIsFoldedAndCollatedTheGermanWay) {
    EXPECT_EQ(String("Müller").CompareLocale("MÜLLER", 0), 0);
    EXPECT_NE(String("Müller").CompareLocale("MÜLLER", 1), 0);
    EXPECT_LT(String("Äpfel").CompareLocale("Birne", 0), 0);  // a byte order puts Ä after Z

    const uint32_t layer = AddLayer("Zweige");
    AddLayer("Äste");
    AddLayer("birke");
    ControlPointList& list = *TheProject().Layer(layer).controlPoints;
    const Point3f m(0, 0, 0);
    list.Create(&m, nullptr);
    list.Create(&m, nullptr);
    list.Rename(1, "ÖSE");
    EXPECT_EQ(CheckControlPointRename(list, 0, kSideModel, "öse", 0), RenameCheck::kDuplicate);
    EXPECT_EQ(CheckControlPointRename(list, 0, kSideModel, "Öse2", 0), RenameCheck::kOk);
    EXPECT_EQ(list.FindByName("öSE"), 1);

    const auto layers = RestartNamingLayers();
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_STREQ(layers[0].first, "Äste");
    EXPECT_STREQ(layers[1].first, "birke");
    EXPECT_STREQ(layers[2].first, "Zweige");
}

}  // namespace
