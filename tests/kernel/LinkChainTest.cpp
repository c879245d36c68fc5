// Following symbolic-link chains to the file they end at, dangling or not.

#include "kernel/LinkChain.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "FoundationTestUtil.h"

TEST(LinkChain, EveryChainEndsAtTheFileItNames) {
    ftest::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("other").c_str(), 0700), 0);
    ftest::WriteFile(dir.File("real.png"), "x");
    // A relative link text counts from the folder holding the link, so "../real.png" inside other/
    // leads back up to real.png. chain.png stores an absolute path and needs two hops.
    ASSERT_EQ(symlink("real.png", dir.File("link.png").c_str()), 0);
    ASSERT_EQ(symlink("missing.png", dir.File("dangling.png").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("link.png").c_str(), dir.File("chain.png").c_str()), 0);
    ASSERT_EQ(symlink("../real.png", dir.File("other/up.png").c_str()), 0);
    ASSERT_EQ(symlink("other/new.png", dir.File("into.png").c_str()), 0);
    // The two links name each other, so the chain has no end and must give ELOOP.
    ASSERT_EQ(symlink("loop-b", dir.File("loop-a").c_str()), 0);
    ASSERT_EQ(symlink("loop-a", dir.File("loop-b").c_str()), 0);

    struct Case {
        const char* path;
        int error;
        std::string end;  // the canonical end of the chain
    };
    const Case cases[] = {
        {"real.png", 0, dir.File("real.png")},        {"link.png", 0, dir.File("real.png")},
        {"dangling.png", 0, dir.File("missing.png")}, {"chain.png", 0, dir.File("real.png")},
        {"other/up.png", 0, dir.File("real.png")},    {"into.png", 0, dir.File("other/new.png")},
        {"nothing.png", 0, dir.File("nothing.png")},  {"loop-a", ELOOP, ""},
    };
    for (const Case& c : cases) {
        std::string end;
        EXPECT_EQ(ResolveLinkChain(dir.File(c.path), end), c.error) << c.path;
        if (c.error != 0) continue;
        // Canonicalizing the resolved end and canonicalizing the original path must agree, even
        // where the final file does not exist.
        EXPECT_EQ(CanonicalTarget(end), c.end) << c.path;
        EXPECT_EQ(CanonicalTarget(dir.File(c.path)), c.end) << c.path;
    }
    // A relative path is taken against the working folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // The working folder belongs to the whole process, so both results are stored first and the
    // folder is restored before they are compared. A failed comparison then cannot leave later
    // tests in other/.
    ASSERT_EQ(chdir(dir.File("other").c_str()), 0);
    const std::string relative = CanonicalTarget("up.png");
    const std::string viaDots = CanonicalTarget("../other/../dangling.png");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(relative, dir.File("real.png"));
    EXPECT_EQ(viaDots, dir.File("missing.png"));
}
