// ovbake's command line.

#include "tools/bake/BakeOptions.h"

#include <gtest/gtest.h>

namespace {

// Options are accepted as two arguments or joined with "=", and the project file is the one bare
// argument, found whether it comes before or after the options.
TEST(BakeOptions, ReadsEveryOptionInBothForms) {
    BakeOptions o;
    std::string error;
    // ASSERT stops the test when parsing fails, because value() on an option left unset would
    // throw in the checks below.
    ASSERT_TRUE(
        ParseBakeOptions({"p.ovp", "-o", "out.png", "--target=Skin", "--size", "512x256", "--base-color",
                          "1,2,3", "--background=255,0,9", "--multi", "--padding", "8"},
                         o, error))
        << error;
    EXPECT_EQ(o.project, "p.ovp");
    EXPECT_EQ(o.output, "out.png");
    EXPECT_EQ(o.target.value(), "Skin");
    // The size stays text here: "512x256" becomes "512" and "256", and whether they are usable
    // numbers is not decided by the parser.
    EXPECT_EQ(o.widthText.value(), "512");
    EXPECT_EQ(o.heightText.value(), "256");
    EXPECT_EQ(o.baseColor.value(), (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(o.background.value(), (std::array<uint8_t, 3>{255, 0, 9}));
    EXPECT_TRUE(o.multi);
    EXPECT_EQ(o.padding, 8u);

    // A fresh object, so nothing set by the first parse can satisfy these checks. A single number
    // fills both dimensions.
    BakeOptions square;
    ASSERT_TRUE(ParseBakeOptions({"--size=300", "p.ovp", "--output=o.bmp"}, square, error));
    EXPECT_EQ(square.widthText.value(), "300");
    EXPECT_EQ(square.heightText.value(), "300");
    EXPECT_FALSE(square.target.has_value());  // the model's coordinates by default

    BakeOptions patchwork;
    ASSERT_TRUE(ParseBakeOptions({"p.ovp", "--patchwork", "-o", "a.png", "--layer-name=Atlas", "--collapse",
                                  "--save-project", "p.ovp"},
                                 patchwork, error))
        << error;
    EXPECT_TRUE(patchwork.patchwork);
    EXPECT_TRUE(patchwork.collapse);
    EXPECT_EQ(patchwork.layerName.value(), "Atlas");
    // Saving over the project being read is accepted at this stage.
    EXPECT_EQ(patchwork.saveProject.value(), "p.ovp");
}

TEST(BakeOptions, RefusesMalformedCommandLines) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Apart from the rows about a missing file, each command line has one fault, so the expected
    // text can only come from that. An empty line lacks both files, and the project is reported
    // first. "--padding 0" is refused with --patchwork because giving the option counts, not its
    // value.
    const Case cases[] = {
        {{}, "no project file given"},
        {{"-o", "x.png"}, "no project file given"},
        {{"p.ovp"}, "no output file given"},
        {{"a.ovp", "b.ovp", "-o", "x.png"}, "more than one project file"},
        {{"p.ovp", "-o"}, "needs a value"},
        {{"p.ovp", "-o", "x.png", "--sise", "3"}, "unknown option \"--sise\""},
        {{"p.ovp", "-o", "x.png", "--base-color", "1,2"}, "invalid colour"},
        {{"p.ovp", "-o", "x.png", "--background", "1,2,256"}, "invalid colour"},
        {{"p.ovp", "-o", "x.png", "--background", "1,,3"}, "invalid colour"},
        {{"p.ovp", "-o", "x.png", "--padding", "-1"}, "invalid padding"},
        {{"p.ovp", "-o", "x.png", "--padding", "99999"}, "invalid padding"},
        {{"p.ovp", "-o", "x.png", "--save-project", "s.ovp"}, "\"--save-project\" needs --patchwork"},
        {{"p.ovp", "-o", "x.png", "--layer-name", "A"}, "\"--layer-name\" needs --patchwork"},
        {{"p.ovp", "-o", "x.png", "--patchwork", "--padding", "0"}, "\"--padding\" does not apply"},
        {{"p.ovp", "-o", "x.png", "--patchwork", "--save-project="}, "project file name to save is empty"},
    };
    for (const Case& c : cases) {
        BakeOptions o;
        std::string error;
        EXPECT_FALSE(ParseBakeOptions(c.args, o, error)) << c.error;
        // Matches a fragment, so the wording around it may change freely.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(BakeOptions, SizesSplitAtOneX) {
    std::string w, h;
    EXPECT_TRUE(SplitSize("640x480", w, h));
    // The separator shows where the split fell, which plain joining would hide.
    EXPECT_EQ(w + "|" + h, "640|480");
    EXPECT_TRUE(SplitSize("abc", w, h));  // the dimension check rejects it later
    EXPECT_EQ(w + "|" + h, "abc|abc");
    // A second "x" or an empty text fails the split itself.
    EXPECT_FALSE(SplitSize("1x2x3", w, h));
    EXPECT_FALSE(SplitSize("", w, h));
}

}  // namespace
