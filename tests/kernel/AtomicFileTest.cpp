/*
 * Exercises a file writer that collects its output in a temporary file and puts it in place of the
 * target only when Commit is called. The tests write through Stream or TextStream, then commit,
 * abandon or unwind, and compare the target's bytes and the folder listing with what they were
 * before. The listing matters as much as the contents, because a leftover temporary shows up there
 * as an extra name. Links, permissions and a failing rename are covered by arranging the file
 * system first and then running the same sequence.
 */
#include "kernel/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "FoundationTestUtil.h"

namespace {

// Turns a thrown FException into a value that EXPECT_EQ can compare; kNoError means the step ran
// to its end. Exceptions of other types are not caught here and fail the calling test.
FException::ExCode CodeOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const FException& e) {
        return e.code;
    }
    return FException::kNoError;
}

}  // namespace

TEST(AtomicFile, CommitReplacesTheTargetOnlyAtTheEnd) {
    ftest::TempDir dir;
    const std::string target = dir.File("scene.ovp");
    ftest::WriteFile(target, "old contents");
    {
        AtomicFile out(target.c_str());
        EXPECT_STREQ(out.GetTarget(), target.c_str());
        out.Stream().WriteBlock("new", 3);
        out.TextStream().PutEOL();
        // Both writes have been made by now, so unchanged contents prove that they went somewhere
        // other than the target.
        EXPECT_EQ(ftest::ReadFile(target), "old contents");
        EXPECT_EQ(out.GetTempName().Compare(target.c_str(), 1) != 0, true);
        // rfind with start 0 can match only at the beginning, which makes this a prefix test. The
        // folder matters because a rename replaces a file in one step only within one file system.
        EXPECT_EQ(std::string(out.GetTempName().CStr()).rfind(dir.Path() + "/", 0), 0u) << "same folder";
        out.Commit();
        EXPECT_TRUE(out.IsCommitted());
        EXPECT_EQ(ftest::ReadFile(target), "new\r\n");
    }
    // The object has been destroyed here, so this repeats the check to show that the destructor
    // leaves a committed file alone.
    EXPECT_EQ(ftest::ReadFile(target), "new\r\n");
    EXPECT_EQ(dir.Listing(), "scene.ovp\n");
}

TEST(AtomicFile, AbandonedWritesLeaveTheTargetAndNoTemporary) {
    ftest::TempDir dir;
    const std::string target = dir.File("image.png");
    ftest::WriteFile(target, "keep me");
    try {
        AtomicFile out(target.c_str());
        out.Stream().WriteBlock("partial", 7);
        // Unwinding destroys out without a Commit, so the clean-up checked below is the
        // destructor's work.
        throw FException(FException::kDiskFull);  // a writer failing half-way
    } catch (const FException&) {
    }
    EXPECT_EQ(ftest::ReadFile(target), "keep me");
    EXPECT_EQ(dir.Listing(), "image.png\n");

    {
        AtomicFile out(target.c_str());
        out.Stream().WriteBlock("x", 1);
        out.Abandon();
        // After Abandon there is nothing left to put in place, so a late Commit must throw instead
        // of touching the target.
        EXPECT_EQ(CodeOf([&] { out.Commit(); }), FException::kNotOpen);
    }
    EXPECT_EQ(ftest::ReadFile(target), "keep me");
    EXPECT_EQ(dir.Listing(), "image.png\n");
}

TEST(AtomicFile, CreatesAMissingTargetAndKeepsPermissionsOfAnExistingOne) {
    ftest::TempDir dir;
    const std::string fresh = dir.File("new.obj");
    {
        AtomicFile out(fresh.c_str());
        out.TextStream().PutString("v 0 0 0");
        out.Commit();
    }
    EXPECT_EQ(ftest::ReadFile(fresh), "v 0 0 0");

    const std::string shared = dir.File("shared.obj");
    ftest::WriteFile(shared, "a");
    // The mode is set by chmod, which the umask does not affect, so exactly 0640 must survive the
    // replacement. A newly created file would otherwise bring its own mode with it.
    chmod(shared.c_str(), 0640);
    {
        AtomicFile out(shared.c_str());
        out.Stream().WriteBlock("b", 1);
        out.Commit();
    }
    struct stat st;
    ASSERT_EQ(stat(shared.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions and the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ftest::ReadFile(shared), "b");
}

TEST(AtomicFile, ALinkedTargetReplacesTheFileTheLinkNames) {
    ftest::TempDir dir;
    const std::string real = dir.File("real.ovp");
    const std::string link = dir.File("link.ovp");
    ftest::WriteFile(real, "1");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    {
        AtomicFile out(link.c_str());
        out.Stream().WriteBlock("2", 1);
        out.Commit();
    }
    struct stat st;
    // lstat describes the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ftest::ReadFile(real), "2");
}

// Saving through links: a link, a dangling link, a chain of two and a link
// into another folder are written at the chain's end, in that end's folder,
// and stay links; a loop is refused with nothing written.
TEST(AtomicFile, EveryLinkChainIsFollowedToItsEnd) {
    ftest::TempDir dir;
    ASSERT_EQ(mkdir(dir.File("other").c_str(), 0700), 0);
    ftest::WriteFile(dir.File("real.ovp"), "old");
    ftest::WriteFile(dir.File("other/far.ovp"), "old");
    // Relative link texts are resolved from the folder that holds the link, not from the current
    // directory of the test.
    ASSERT_EQ(symlink("real.ovp", dir.File("link.ovp").c_str()), 0);
    ASSERT_EQ(symlink("new.ovp", dir.File("dangling.ovp").c_str()), 0);
    ASSERT_EQ(symlink("link.ovp", dir.File("chain.ovp").c_str()), 0);
    ASSERT_EQ(symlink("other/far.ovp", dir.File("into.ovp").c_str()), 0);
    ASSERT_EQ(symlink("other/fresh.ovp", dir.File("into-new.ovp").c_str()), 0);
    ASSERT_EQ(symlink("loop-b.ovp", dir.File("loop-a.ovp").c_str()), 0);
    ASSERT_EQ(symlink("loop-a.ovp", dir.File("loop-b.ovp").c_str()), 0);

    const struct {
        const char* link;
        const char* end;  // the file that receives the bytes
    } cases[] = {
        {"link.ovp", "real.ovp"},      {"dangling.ovp", "new.ovp"},         {"chain.ovp", "real.ovp"},
        {"into.ovp", "other/far.ovp"}, {"into-new.ovp", "other/fresh.ovp"},
    };
    for (const auto& c : cases) {
        // Each case writes its own text. link.ovp and chain.ovp both end at real.ovp, so a fixed
        // text would let the second pass on the bytes left by the first.
        const std::string content = std::string("via ") + c.link;
        {
            AtomicFile out(dir.File(c.link).c_str());
            // The expected prefix is the end's path up to and including its last slash: for
            // into.ovp that is the "other/" folder, not the one holding the link.
            EXPECT_EQ(std::string(out.GetTempName().CStr())
                          .rfind(dir.File(c.end).substr(0, dir.File(c.end).rfind('/') + 1), 0),
                      0u)
                << c.link << ": the temporary file belongs in the folder of the chain's end";
            out.Stream().WriteBlock(content.data(), content.size());
            out.Commit();
        }
        struct stat st;
        ASSERT_EQ(lstat(dir.File(c.link).c_str(), &st), 0) << c.link;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.link << " was replaced by a regular file";
        EXPECT_EQ(ftest::ReadFile(dir.File(c.end)), content) << c.link;
    }
    EXPECT_EQ(ftest::ReadFile(dir.File("chain.ovp")), "via chain.ovp");

    try {
        AtomicFile out(dir.File("loop-a.ovp").c_str());
        // Reached only if the constructor did not throw. ADD_FAILURE records the failure and lets
        // the listing check below still run.
        ADD_FAILURE() << "a link loop was opened for writing";
    } catch (const FException& e) {
        EXPECT_EQ(e.code, FException::kOSError);
        EXPECT_EQ(e.osError, ELOOP);
        String text;
        e.GetErrorMsg(text);
        EXPECT_NE(std::string(text.CStr()).find("symbolic links"), std::string::npos) << text.CStr();
    }
    // new.ovp is here because the dangling link was written through. No temporary may remain
    // beside the links, neither from the five commits nor from the refused loop.
    EXPECT_EQ(dir.Listing(),
              "chain.ovp\ndangling.ovp\ninto-new.ovp\ninto.ovp\nlink.ovp\nloop-a.ovp\nloop-b.ovp\nnew."
              "ovp\nother\nreal.ovp\n");
}

TEST(AtomicFile, UnusableTargetsAreReportedWithTheirCause) {
    ftest::TempDir dir;
    EXPECT_EQ(CodeOf([&] { AtomicFile(dir.File("missing/dir.ovp").c_str()); }), FException::kFileNotFound);
    // The braces make this an object; with parentheses it would declare a function and nothing
    // would be run.
    EXPECT_EQ(CodeOf([&] { AtomicFile a{String()}; }), FException::kBadFilename);
    EXPECT_EQ(CodeOf([&] { AtomicFile(dir.Path().c_str()); }), FException::kOSError);

    // The unprivileged caller needs search permission on this folder to reach the files below it.
    chmod(dir.Path().c_str(), 0755);
    const std::string locked = dir.File("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    const std::string inLocked = locked + "/p.ovp";
    ftest::WriteFile(inLocked, "old");
    // The file itself is writable by anyone, so a refusal can come only from its folder, which has
    // mode 0755.
    chmod(inLocked.c_str(), 0666);
    const std::string readOnly = dir.File("ro.ovp");
    ftest::WriteFile(readOnly, "old");
    chmod(readOnly.c_str(), 0444);

    // An unwritable folder, and a read-only file in a writable one.
    EXPECT_EQ(ftest::RunUnprivileged(
                  [&] { return static_cast<int>(CodeOf([&] { AtomicFile a(inLocked.c_str()); })); }),
              FException::kAccessDenied);
    // Now the folder is writable and only the file's own mode 0444 stands in the way. A rename
    // needs write permission on the folder alone, so without a check of the target the read-only
    // file would be replaced.
    chmod(dir.Path().c_str(), 0777);
    EXPECT_EQ(ftest::RunUnprivileged(
                  [&] { return static_cast<int>(CodeOf([&] { AtomicFile a(readOnly.c_str()); })); }),
              FException::kAccessDenied);
    EXPECT_EQ(ftest::ReadFile(inLocked), "old");
    EXPECT_EQ(ftest::ReadFile(readOnly), "old");
}

TEST(AtomicFile, AFailedRenameKeepsTheTargetAndRemovesTheTemporary) {
    ftest::TempDir dir;
    const std::string target = dir.File("model.3ds");
    ftest::WriteFile(target, "old");
    AtomicFile out(target.c_str());
    out.Stream().WriteBlock("new", 3);
    // The target turns into a non-empty folder before the commit.
    ASSERT_EQ(unlink(target.c_str()), 0);
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    // A regular file cannot be renamed over a folder, and the file inside lets the test see that
    // the folder was not cleared to make room.
    ftest::WriteFile(target + "/inside", "i");
    // Only the failure itself is required, since the exact error is the operating system's choice.
    EXPECT_NE(CodeOf([&] { out.Commit(); }), FException::kNoError);
    EXPECT_FALSE(out.IsCommitted());
    EXPECT_EQ(ftest::ReadFile(target + "/inside"), "i");
    // out is still alive at this point, so the failed Commit itself has removed the temporary, not
    // the destructor.
    EXPECT_EQ(dir.Listing(), "model.3ds\n");
}
