// File references of the project file: relative paths as stored, their
// resolution, and the search order when a project and its files moved.

#include <gtest/gtest.h>

#include "ProjectFixtures.h"
#include "kernel/FStream.h"
#include "project/FileRef.h"

namespace {

using prjtest::TempDir;
using prjtest::WriteFile;

// An empty result means that no relative path exists, as with another drive or another server.
// Otherwise the path climbs one "..\" for each project folder that the file does not share, then
// goes down to the file. For /opt/tex/wood.png and a project in /home/u/proj nothing is shared, so
// three climbs come before opt\tex\wood.png. A file beside the project or below it starts with
// ".\" instead.
TEST(FileRefTest, RelativePathsAreWrittenWithBackslashes) {
    struct Case {
        const char* file;
        const char* project;
        const char* relative;
    } cases[] = {
        {"C:\\Work\\Proj\\Maps\\wood.bmp", "C:\\Work\\Proj\\a.ovp", ".\\Maps\\wood.bmp"},
        {"C:\\Work\\Other\\wood.bmp", "C:\\Work\\Proj\\a.ovp", "..\\Other\\wood.bmp"},
        {"C:\\Work\\wood.bmp", "C:\\Work\\Proj\\a.ovp", "..\\wood.bmp"},
        {"D:\\wood.bmp", "C:\\Work\\Proj\\a.ovp", ""},
        {"c:\\Work\\Proj\\wood.bmp", "C:\\Work\\Proj\\a.ovp", ".\\wood.bmp"},  // drives ignore case
        {"C:\\work\\Proj\\wood.bmp", "C:\\Work\\Proj\\a.ovp",
         "..\\..\\work\\Proj\\wood.bmp"},  // folders do not
        {"\\\\server\\share\\t.png", "\\\\server\\share\\p\\a.ovp", "..\\t.png"},
        {"\\\\other\\share\\t.png", "\\\\server\\share\\p\\a.ovp", ""},
        {"/home/u/proj/maps/wood.png", "/home/u/proj/a.ovp", ".\\maps\\wood.png"},
        {"/home/u/wood.png", "/home/u/proj/deep/a.ovp", "..\\..\\wood.png"},
        {"/opt/tex/wood.png", "/home/u/proj/a.ovp", "..\\..\\..\\opt\\tex\\wood.png"},
        {"/wood.png", "/a.ovp", ".\\wood.png"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(MakeRelativePath(String(c.file), String(c.project)).CStr(), c.relative) << c.file;
    }
}

// Only a leading "." or ".." step, with either kind of slash, marks a path as relative. Anything
// else comes back unchanged with true. Each ".." removes one folder, so two climbs from
// /home/u/proj end in /home, while four climbs from only three folders make the call return false.
TEST(FileRefTest, RelativePathsResolveAgainstTheProjectFolder) {
    struct Case {
        const char* relative;
        const char* project;
        bool ok;
        const char* resolved;
    } cases[] = {
        {".\\Maps\\wood.bmp", "/home/u/proj/a.ovp", true, "/home/u/proj/Maps/wood.bmp"},
        {"./Maps/wood.bmp", "/home/u/proj/a.ovp", true, "/home/u/proj/Maps/wood.bmp"},
        {"..\\Other\\wood.bmp", "/home/u/proj/a.ovp", true, "/home/u/Other/wood.bmp"},
        {"..\\..\\wood.bmp", "/home/u/proj/a.ovp", true, "/home/wood.bmp"},
        {"..\\..\\..\\..\\wood.bmp", "/home/u/proj/a.ovp", false, ""},
        {"..\\.wood.bmp", "/home/u/proj/a.ovp", false, ""},    // a stray dot
        {".\\wood.bmp", "/a.ovp", false, ""},                  // a project in the root folder
        {"wood.bmp", "/home/u/proj/a.ovp", true, "wood.bmp"},  // not relative: unchanged
        {"x", "/home/u/proj/a.ovp", true, "x"},
    };
    for (const Case& c : cases) {
        String out;
        EXPECT_EQ(ResolveRelativePath(String(c.relative), String(c.project), out), c.ok) << c.relative;
        // The out string is compared only on success. The empty strings in the failing rows are
        // fillers and say nothing about what out holds after false.
        if (c.ok) {
            EXPECT_STREQ(out.CStr(), c.resolved) << c.relative;
        }
    }
}

TEST(FileRefTest, StoredFormHoldsTheRelativePathOnlyBesideANonEmptyPath) {
    TempDir dir;
    const std::string file = dir.File("ref.bin");
    {
        // The inner block destroys the writer before the same file is read back below.
        FStream out(String(file.c_str()), FStream::kWrite);
        WriteFileRef(out, String(), String("/p/a.ovp"));
        WriteFileRef(out, String("/p/t.png"), String("/p/a.ovp"));
    }
    const std::string bytes = prjtest::ReadFile(file);
    prjtest::Bytes expected;
    // The empty reference stores one string and the other stores two. The stored path itself
    // therefore tells a reader whether a relative path follows, and no separate flag is written.
    expected.Str("").Str("/p/t.png").Str(".\\t.png");
    EXPECT_EQ(bytes, expected.s);

    FStream in(String(file.c_str()), FStream::kRead);
    String a, r;
    // This read has to stop after the empty string. If it also took a relative path, r would
    // receive "/p/t.png" and the next reference would be read out of step.
    ReadFileRef(in, a, r);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_TRUE(r.IsEmpty());
    ReadFileRef(in, a, r);
    EXPECT_STREQ(a.CStr(), "/p/t.png");
    EXPECT_STREQ(r.CStr(), ".\\t.png");
}

class FileRefSearchTest : public ::testing::Test {
  protected:
    // An exception from ResolveFileRef passes through this helper and the out string is lost,
    // which is why the missing-file test calls the function directly.
    String Resolve(const std::string& absolute, const std::string& relative, const std::string& project) {
        String out;
        ResolveFileRef(String(absolute.c_str()), String(relative.c_str()), String(project.c_str()), out);
        return out;
    }
    TempDir dir;
};

TEST_F(FileRefSearchTest, TheRelativePathWinsWhenTheProjectMoved) {
    // Saved as /old/proj with the texture in maps/; both moved to /new/proj.
    WriteFile(dir.File("new/proj/maps/wood.png"), "x");
    // The old file still exists as well, so both candidates could be opened and the result shows
    // which one is tried first.
    WriteFile(dir.File("old/proj/maps/wood.png"), "x");
    EXPECT_EQ(std::string(
                  Resolve(dir.File("old/proj/maps/wood.png"), ".\\maps\\wood.png", dir.File("new/proj/a.ovp"))
                      .CStr()),
              dir.File("new/proj/maps/wood.png"));
}

TEST_F(FileRefSearchTest, TheAbsolutePathComesNextThenTheProjectFolder) {
    WriteFile(dir.File("abs/wood.png"), "x");
    // The relative path would lead to p/gone/wood.png, which was never written, so the search
    // moves on to the absolute path.
    EXPECT_EQ(std::string(Resolve(dir.File("abs/wood.png"), ".\\gone\\wood.png", dir.File("p/a.ovp")).CStr()),
              dir.File("abs/wood.png"));
    // Moved into the project's own folder.
    WriteFile(dir.File("p/moved.png"), "x");
    // Neither stored path leads to a file here, so only the last component, moved.png, is looked
    // up in the project's folder p.
    EXPECT_EQ(std::string(Resolve(dir.File("elsewhere/moved.png"), "", dir.File("p/a.ovp")).CStr()),
              dir.File("p/moved.png"));
    // A path stored on another system finds its file beside the project too.
    EXPECT_EQ(std::string(Resolve("C:\\Work\\moved.png", "", dir.File("p/a.ovp")).CStr()),
              dir.File("p/moved.png"));
}

TEST_F(FileRefSearchTest, AMissingFileThrowsFileNotFoundWithTheAbsolutePath) {
    String out;
    try {
        ResolveFileRef(String(dir.File("x/none.png").c_str()), String(".\\none.png"),
                       String(dir.File("p/a.ovp").c_str()), out);
        FAIL() << "no exception";
    } catch (const FException& e) {
        EXPECT_EQ(e.code, FException::kFileNotFound);
    }
    // The out string holds the absolute path although the call threw, so a caller can still name
    // the file that was not found.
    EXPECT_EQ(std::string(out.CStr()), dir.File("x/none.png"));
}

// An empty reference is a valid state and must not be treated as a missing file: the result is
// empty and nothing is thrown.
TEST_F(FileRefSearchTest, AnEmptyReferenceResolvesToNothing) {
    EXPECT_TRUE(Resolve("", "", dir.File("a.ovp")).IsEmpty());
}

}  // namespace
