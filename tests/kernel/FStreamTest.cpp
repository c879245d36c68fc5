/*
 * Checks how FStream opens, reads, seeks, writes, resizes and locks real files, and how FException
 * turns error codes and errno values into messages. The stream tests get a fresh temporary folder
 * holding a ten-byte file, and CodeOf() turns a throwing call into a code that can be compared.
 * Several tests then read the file back through ftest::ReadFile(), which does not use FStream, to
 * see what really reached the disk. Streams are often opened in inner blocks, because a writing
 * stream shuts out other streams until it is destroyed. One parameterized suite and one long
 * pseudo-random run hold mapped, sequential and read-write streams to the same behaviour.
 */
#include "kernel/FStream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "FoundationTestUtil.h"

namespace {

// Returns kNoError when step finishes without throwing, so success and failure can be compared in
// one expression. Only FException is caught; an exception of another type escapes and fails the
// test.
FException::ExCode CodeOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const FException& e) {
        return e.code;
    }
    return FException::kNoError;
}

constexpr uint16_t kReadWrite = FStream::kRead | FStream::kWrite;
constexpr uint16_t kSequentialRead = FStream::kRead | FStream::kSequential;

// The test framework builds a new fixture for each test, so changes to ten.bin never reach the
// next one. Streams that are locals of a test body are closed before dir is destroyed and removes
// the folder.
class FStreamFile : public ::testing::Test {
  protected:
    void SetUp() override {
        path = dir.File("ten.bin");
        ftest::WriteFile(path, "0123456789");
    }
    ftest::TempDir dir;
    std::string path;
};

}  // namespace

TEST_F(FStreamFile, ContradictoryModesAreRefused) {
    // Zero asks for neither reading nor writing. Append, truncate, must-exist and create-new need
    // write access, and the last two exclude each other. Sequential goes with reading alone and
    // cannot be combined with large-file positions.
    const uint16_t bad[] = {0,
                            FStream::kRead | FStream::kAppend,
                            FStream::kRead | FStream::kTruncate,
                            FStream::kRead | FStream::kMustExist,
                            FStream::kRead | FStream::kCreateNew,
                            FStream::kWrite | FStream::kMustExist | FStream::kCreateNew,
                            FStream::kWrite | FStream::kSequential,
                            kReadWrite | FStream::kSequential,
                            kSequentialRead | FStream::kLargeFile};
    for (uint16_t mode : bad) {
        // A new stream for each mode keeps the cases apart: a stream left open by one mode would
        // answer the next Open() with kOpenFailed instead of kBadParam.
        FStream s;
        EXPECT_EQ(CodeOf([&] { s.Open(path.c_str(), mode); }), FException::kBadParam) << "mode " << mode;
        EXPECT_FALSE(s.IsOpen());
    }
    // Some of the refused modes include write access, so this shows that the mode is rejected
    // before the file is changed.
    EXPECT_EQ(ftest::ReadFile(path), "0123456789");
}

TEST_F(FStreamFile, OpenAndCloseFollowTheStreamState) {
    FStream s;
    EXPECT_EQ(CodeOf([&] { s.Close(); }), FException::kNotOpen);
    EXPECT_EQ(CodeOf([&] { s.GetPos(); }), FException::kNotOpen);
    // The count is passed by reference: it goes in as the bytes wanted and comes back as the bytes
    // delivered. Starting at 4 proves that the failed call really sets it to 0. GetBytes() returns
    // its error, while Close() and GetPos() throw theirs.
    uint32_t n = 4;
    char buf[4];
    EXPECT_EQ(s.GetBytes(buf, n).code, FException::kNotOpen);
    EXPECT_EQ(n, 0u);
    s.Open(path.c_str(), FStream::kRead);
    EXPECT_EQ(CodeOf([&] { s.Open(path.c_str(), FStream::kRead); }), FException::kOpenFailed);
    s.Close();
    s.Open(path.c_str(), kReadWrite);  // reopening after Close
    EXPECT_EQ(s.GetLength(), 10);
}

TEST_F(FStreamFile, CreationRules) {
    const std::string missing = dir.File("missing.bin");
    // The stream is a temporary that dies at the end of the statement, so an open that succeeded
    // would be closed again at once and could not lock the file for later checks.
    EXPECT_EQ(CodeOf([&] { FStream(missing.c_str(), FStream::kRead); }), FException::kFileNotFound);
    EXPECT_EQ(CodeOf([&] { FStream(missing.c_str(), FStream::kWrite | FStream::kMustExist); }),
              FException::kFileNotFound);
    EXPECT_FALSE(ftest::Exists(missing));
    // Write mode creates a missing file but not the missing folders above it.
    EXPECT_EQ(CodeOf([&] { FStream(dir.File("no/such/dir.bin").c_str(), FStream::kWrite); }),
              FException::kFileNotFound);
    EXPECT_EQ(CodeOf([&] { FStream(path.c_str(), FStream::kWrite | FStream::kCreateNew); }),
              FException::kFileExists);
    EXPECT_EQ(ftest::ReadFile(path), "0123456789");
    EXPECT_EQ(CodeOf([&] { FStream(String(), FStream::kRead); }), FException::kFileNotFound);

    {
        FStream s(path.c_str(), kReadWrite);  // keeps the contents
        EXPECT_EQ(s.GetMode(), kReadWrite);
    }
    EXPECT_EQ(ftest::ReadFile(path), "0123456789");
    {
        FStream s(path.c_str(), FStream::kWrite | FStream::kAppend);  // keeps them, positioned at the end
        EXPECT_EQ(s.GetPos(), 10);
        s.WriteBlock("ab", 2);
    }
    EXPECT_EQ(ftest::ReadFile(path), "0123456789ab");
    {
        // The blocks from here up build on each other's file contents, so their order matters:
        // appending turns the ten bytes into twelve, and only then does plain write mode empty the
        // file. GetMode() reports the truncation that plain kWrite implies, not just the flag
        // passed in.
        FStream s(path.c_str(), FStream::kWrite);  // empties the file
        EXPECT_EQ(s.GetMode(), FStream::kWrite | FStream::kTruncate);
        EXPECT_EQ(s.GetLength(), 0);
    }
    EXPECT_EQ(ftest::ReadFile(path), "");
    {
        FStream s(missing.c_str(), FStream::kWrite | FStream::kCreateNew);
        s.WriteBlock("new", 3);
    }
    EXPECT_EQ(ftest::ReadFile(missing), "new");
}

TEST_F(FStreamFile, DirectoriesAndOversizedFilesAreNotOpened) {
    // On Linux a plain read-only open() of a directory succeeds, so the read case needs more than
    // a failing open() to be refused.
    FException::ExCode code = CodeOf([&] { FStream(dir.Path().c_str(), FStream::kRead); });
    EXPECT_EQ(code, FException::kOSError);
    code = CodeOf([&] { FStream(dir.Path().c_str(), kReadWrite); });
    EXPECT_EQ(code, FException::kOSError);

    // A sparse file of exactly 2 GiB no longer fits the 32-bit positions.
    const std::string big = dir.File("big.bin");
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The length is 2147483648, one more than INT32_MAX. The shift is done in off_t because the
    // value does not fit a 32-bit int, and ftruncate() sets the length without writing the data.
    ASSERT_EQ(ftruncate(fd, off_t{1} << 31), 0);
    close(fd);
    EXPECT_EQ(CodeOf([&] { FStream(big.c_str(), FStream::kRead); }), FException::kFileTooLarge);
    EXPECT_EQ(CodeOf([&] { FStream(big.c_str(), kReadWrite); }), FException::kFileTooLarge);
    // Large files are for read-only streams only.
    EXPECT_EQ(CodeOf([&] { FStream(big.c_str(), kReadWrite | FStream::kLargeFile); }), FException::kBadParam);
}

// A reader of outside files asks for 64-bit positions: the whole file is
// mapped, and only the 32-bit calls refuse what does not fit them.
TEST_F(FStreamFile, LargeFileStreamsMapFilesPast2GiB) {
    const std::string big = dir.File("big.bin");
    const int64_t size = (int64_t{1} << 31) + 5;
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // The file is stretched to 2147483648 bytes first, then five real bytes are written behind the
    // hole, giving 2147483653 in total. The tail therefore lies wholly at offsets that a signed
    // 32-bit position cannot express.
    ASSERT_EQ(ftruncate(fd, size - 5), 0);
    ASSERT_EQ(pwrite(fd, "tail!", 5, size - 5), 5);
    close(fd);

    FStream s(big.c_str(), FStream::kRead | FStream::kLargeFile);
    ASSERT_TRUE(s.IsMapped());
    EXPECT_EQ(s.GetLength64(), size);
    EXPECT_EQ(s.MapBytesLeft(), uint64_t(size));
    EXPECT_EQ(CodeOf([&] { s.GetLength(); }), FException::kFileTooLarge);
    EXPECT_EQ(s.GetPos(), 0);  // positions below 2 GiB still fit

    // Five back from the end is offset 2147483648, the first one beyond INT32_MAX. The 64-bit
    // getter reports it, while GetPos() throws rather than return a cut-off number.
    s.SetPos64(-5, FStream::kSeekEnd);
    EXPECT_EQ(s.GetPos64(), size - 5);
    EXPECT_EQ(CodeOf([&] { s.GetPos(); }), FException::kFileTooLarge);
    EXPECT_EQ(s.MapBytesLeft(), 5u);
    char tail[6] = {};
    s.ReadBlock(tail, 5);
    EXPECT_STREQ(tail, "tail!");
    EXPECT_EQ(CodeOf([&] { s.ReadBlock(tail, 1); }), FException::kUnexpectedEOF);
    EXPECT_EQ(CodeOf([&] { s.SetPos64(1, FStream::kSeekEnd); }), FException::kSeekPastEOF);
    // After the tail is read the position equals size, so this move aims at -1. Both refused seeks
    // leave the position at the end, which is why the step of -3 below lands on size - 3.
    EXPECT_EQ(CodeOf([&] { s.SetPos64(-size - 1, FStream::kSeekCur); }), FException::kSeekPastEOF);
    s.SetPos(-3, FStream::kSeekCur);  // 32-bit moves relative to a 64-bit position
    EXPECT_EQ(s.GetPos64(), size - 3);
}

TEST_F(FStreamFile, PipesAndDevicesAreRefusedWithoutWaiting) {
    // Opening a pipe nobody writes to would block forever on a plain open.
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(CodeOf([&] { FStream(fifo.c_str(), FStream::kRead); }), FException::kOpenFailed);
    // A device opens without trouble through a plain open(), so the refusal depends on the kind of
    // file. The code is kOpenFailed here, whereas directories give kOSError.
    EXPECT_EQ(CodeOf([&] { FStream("/dev/null", FStream::kRead); }), FException::kOpenFailed);
    EXPECT_EQ(CodeOf([&] { FStream("/dev/null", FStream::kWrite); }), FException::kOpenFailed);
}

TEST_F(FStreamFile, WritesNeverGrowAFilePast2GiB) {
    FStream s(path.c_str(), kReadWrite);
    // The length becomes 2147483646, which leaves room for exactly one more byte. Writing "x"
    // reaches INT32_MAX, and "y" would need 2147483648, so it is refused and the length stays put.
    s.SetLength(INT32_MAX - 1);
    s.SetPos(0, FStream::kSeekEnd);
    s.WriteBlock("x", 1);
    EXPECT_EQ(s.GetLength(), INT32_MAX);
    EXPECT_EQ(CodeOf([&] { s.WriteBlock("y", 1); }), FException::kFileTooLarge);
    // The target would be INT32_MAX + 1, which no 32-bit position can hold. This read-write stream
    // reports kSeekFailed, not the kSeekPastEOF that read-only streams give for a seek beyond the
    // end.
    EXPECT_EQ(CodeOf([&] { s.SetPos(1, FStream::kSeekEnd); }), FException::kSeekFailed);
    EXPECT_EQ(s.GetLength(), INT32_MAX);
    s.SetLength(0);
}

TEST_F(FStreamFile, ReadOnlyStreamsAreMappedAndOthersAreNot) {
    {
        FStream r(path.c_str(), FStream::kRead);
        EXPECT_TRUE(r.IsMapped());
        FStream sequential(path.c_str(), kSequentialRead);
        EXPECT_FALSE(sequential.IsMapped());
    }
    // The two readers above must be closed by now, since opening for writing while a reader holds
    // the file fails with kFileInUse.
    FStream rw(path.c_str(), kReadWrite);
    EXPECT_FALSE(rw.IsMapped());
    const std::string empty = dir.File("empty.bin");
    ftest::WriteFile(empty, "");
    // mmap() does not accept a length of zero, so an empty file has to open unmapped. Reading from
    // it must still end in the ordinary end-of-file error.
    FStream e(empty.c_str(), FStream::kRead);
    EXPECT_FALSE(e.IsMapped());
    char c;
    EXPECT_EQ(CodeOf([&] { e.ReadBlock(&c, 1); }), FException::kUnexpectedEOF);
}

// Reading and seeking behave alike on mapped and unmapped streams.
class FStreamBothKinds : public FStreamFile, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(FStreamBothKinds, SeekingAndLength) {
    FStream s(path.c_str(), GetParam());
    EXPECT_EQ(s.GetLength(), 10);
    s.SetPos(0, FStream::kSeekEnd);
    EXPECT_EQ(s.GetPos(), 10);
    s.SetPos(-4, FStream::kSeekEnd);
    EXPECT_EQ(s.GetPos(), 6);
    s.SetPos(2, FStream::kSeekCur);
    EXPECT_EQ(s.GetPos(), 8);
    s.SetPos(3, FStream::kSeekBeg);
    EXPECT_EQ(s.GetPos(), 3);
    EXPECT_EQ(CodeOf([&] { s.SetPos(-1, FStream::kSeekBeg); }), FException::kSeekPastEOF);
    EXPECT_EQ(CodeOf([&] { s.SetPos(-4, FStream::kSeekCur); }), FException::kSeekPastEOF);
    EXPECT_EQ(CodeOf([&] { s.SetPos(0, static_cast<FStream::SeekDir>(3)); }), FException::kBadParam);
    // The three refused seeks must leave the position where the last good one put it.
    EXPECT_EQ(s.GetPos(), 3);
    // Only the two read-only kinds must refuse a position beyond the end, so the read-write stream
    // is left out.
    if (GetParam() != kReadWrite) {
        EXPECT_EQ(CodeOf([&] { s.SetPos(1, FStream::kSeekEnd); }), FException::kSeekPastEOF);
        EXPECT_EQ(s.GetPos(), 3);
    }
}

TEST_P(FStreamBothKinds, ShortReadsCopyWhatIsThereAndThrowAtTheEnd) {
    FStream s(path.c_str(), GetParam());
    // One byte more than the largest request, so the text stays zero-terminated for the string
    // comparisons.
    char buf[9] = {};
    s.SetPos(6, FStream::kSeekBeg);
    // Eight bytes are wanted at position 6 of a ten-byte file, so the count comes back as 4.
    // Peek() reports the shortage through the count without throwing and does not move the
    // position.
    uint32_t n = 8;
    s.Peek(buf, n);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(s.GetPos(), 6);
    EXPECT_STREQ(buf, "6789");

    // Peek() left the same four characters in the buffer. Without clearing it, the next check
    // would pass even if ReadBlock() copied nothing before throwing.
    memset(buf, 0, sizeof(buf));
    EXPECT_EQ(CodeOf([&] { s.ReadBlock(buf, 8); }), FException::kUnexpectedEOF);
    EXPECT_STREQ(buf, "6789");
    EXPECT_EQ(s.GetPos(), 10);

    s.SetPos(0, FStream::kSeekBeg);
    n = 3;
    EXPECT_EQ(s.GetBytes(buf, n).code, FException::kNoError);
    EXPECT_EQ(n, 3u);
    s.ReadBlock(buf, 7);
    EXPECT_EQ(std::string(buf, 7), "3456789");
    // At the end of the file GetBytes() succeeds with a count of 0, where ReadBlock() throws.
    // Callers of GetBytes() must look at the count, not just the code.
    n = 5;
    EXPECT_EQ(s.GetBytes(buf, n).code, FException::kNoError);
    EXPECT_EQ(n, 0u);
}

INSTANTIATE_TEST_SUITE_P(MappedAndUnmapped, FStreamBothKinds,
                         ::testing::Values(FStream::kRead, kReadWrite, kSequentialRead));

// A file larger than a sequential stream's buffer, read with the same mixed
// steps (blocks small and large, peeks, seeks, scattered reads, reads past
// the end) through a mapped, a sequential and a read-write stream: the same
// bytes, errors and positions at every step.
TEST_F(FStreamFile, EveryKindOfStreamReadsTheSameStepByStep) {
    std::string data(300000, '\0');
    uint32_t seed = 7;
    // The fixed start value makes the data and steps identical on every run, so a step number in a
    // failure message can be reproduced. Unsigned arithmetic wraps without undefined behaviour,
    // and the shift drops the low bits, which repeat quickly in this type of generator.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (char& c : data) c = static_cast<char>(next());
    const std::string big = dir.File("big.bin");
    const std::string copy = dir.File("copy.bin");  // a write stream locks its file alone
    ftest::WriteFile(big, data);
    ftest::WriteFile(copy, data);
    FStream mapped(big.c_str(), FStream::kRead);
    FStream sequential(big.c_str(), kSequentialRead);
    FStream unmapped(copy.c_str(), kReadWrite);
    FStream* streams[] = {&mapped, &sequential, &unmapped};
    ASSERT_TRUE(mapped.IsMapped());

    const uint32_t sizes[] = {0, 1, 3, 4, 100, 4095, 4096, 5000, 65536, 70000, 140000};
    auto size = [&] { return sizes[next() % (sizeof(sizes) / sizeof(sizes[0]))]; };
    for (int step = 0; step < 600; ++step) {
        const uint32_t op = next() % 5;
        // The + 1 makes the end of the file itself a possible target, giving 0 to 300000. Every
        // target is therefore valid, and SetPos() below needs no error capture.
        const int32_t target = static_cast<int32_t>(next() % (data.size() + 1));
        uint32_t counts[5];
        const uint32_t numPieces = 1 + next() % 5;
        // All random choices of a step are drawn before the loop over the streams. Drawing one
        // inside it would give each stream a different step and make the comparison meaningless.
        for (uint32_t& c : counts) c = size();
        std::string expected;
        for (int k = 0; k < 3; ++k) {
            FStream& s = *streams[k];
            std::string got;
            FException::ExCode code = FException::kNoError;
            if (op == 0) {
                // The string keeps its full size even when ReadBlock() throws. Bytes that were not
                // delivered stay zero, so a partial copy of a different length shows up as a
                // difference.
                got.assign(counts[0], '\0');
                code = CodeOf([&] { s.ReadBlock(got.data(), counts[0]); });
            } else if (op == 1) {
                got.assign(counts[0], '\0');
                uint32_t n = counts[0];
                s.Peek(got.data(), n);
                got.resize(n);
            } else if (op == 2) {
                s.SetPos(target, FStream::kSeekBeg);
            } else if (op == 3) {
                // Each piece has its own buffer, so the read is truly scattered. Joining the parts
                // afterwards at their requested sizes also shows where a short read stopped.
                std::string parts[5];
                FStream::Piece pieces[5];
                for (uint32_t i = 0; i < numPieces; ++i) {
                    parts[i].assign(counts[i], '\0');
                    pieces[i] = {parts[i].data(), counts[i]};
                }
                code = CodeOf([&] { s.ReadPieces(pieces, numPieces); });
                for (uint32_t i = 0; i < numPieces; ++i) got += parts[i];
            } else {
                got.assign(counts[0], '\0');
                uint32_t n = counts[0];
                code = s.GetBytes(got.data(), n).code;
                got.resize(n);
            }
            // Code, position and bytes are folded into one string, such as "0@100:" followed by
            // the data, so a single comparison covers all three. The mapped stream runs first and
            // sets the expected value for the other two.
            const std::string outcome = std::to_string(code) + "@" + std::to_string(s.GetPos()) + ":" + got;
            if (k == 0) {
                expected = outcome;
            } else {
                // A plain truth check keeps the failure message short; ASSERT_EQ would print both
                // strings, which can reach 5 x 140000 bytes.
                ASSERT_TRUE(outcome == expected) << "step " << step << " op " << op << " stream " << k;
            }
        }
    }
}

TEST_F(FStreamFile, WritingRequiresWriteAccessAndReadingReadAccess) {
    FStream r(path.c_str(), FStream::kRead);
    uint32_t n = 2;
    // PutBytes() follows the same contract as GetBytes(): the error is returned and the count
    // becomes the bytes written, here 0. WriteBlock() and SetLength() throw the same code.
    EXPECT_EQ(r.PutBytes("ab", n).code, FException::kNotOpenForWrite);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(CodeOf([&] { r.WriteBlock("ab", 2); }), FException::kNotOpenForWrite);
    EXPECT_EQ(CodeOf([&] { r.SetLength(3); }), FException::kNotOpenForWrite);
    r.Flush();  // nothing to commit on a read-only stream
    FStream sequential(path.c_str(), kSequentialRead);
    EXPECT_EQ(CodeOf([&] { sequential.WriteBlock("ab", 2); }), FException::kNotOpenForWrite);

    FStream w(dir.File("w.bin").c_str(), FStream::kWrite);
    char c;
    EXPECT_EQ(CodeOf([&] { w.ReadBlock(&c, 1); }), FException::kNotOpenForRead);
    n = 3;
    EXPECT_EQ(w.PutBytes("abc", n).code, FException::kNoError);
    EXPECT_EQ(n, 3u);
    w.Flush();
    // The stream is still open, so the bytes must be visible after Flush() alone. A second FStream
    // on this file would be refused with kFileInUse, but ReadFile() goes through std::ifstream.
    EXPECT_EQ(ftest::ReadFile(dir.File("w.bin")), "abc");
}

TEST_F(FStreamFile, SetLengthMovesThePositionOnlyWhenItWasBeyondTheNewEnd) {
    {
        FStream s(path.c_str(), kReadWrite);
        // Position 8 lies beyond the new length of 4 and is pulled back to 4. Position 2 lies
        // inside the later length of 3 and stays.
        s.SetPos(8, FStream::kSeekBeg);
        s.SetLength(4);
        EXPECT_EQ(s.GetPos(), 4);
        EXPECT_EQ(s.GetLength(), 4);
        s.SetPos(2, FStream::kSeekBeg);
        s.SetLength(3);
        EXPECT_EQ(s.GetPos(), 2);
        EXPECT_EQ(CodeOf([&] { s.SetLength(-1); }), FException::kBadParam);
        s.SetLength(6);  // grows with zero bytes
    }
    // The refused SetLength(-1) left three bytes, and growing to 6 added three zeros. The explicit
    // length is needed because a string built from the literal alone would stop at the first zero.
    EXPECT_EQ(ftest::ReadFile(path), std::string("012\0\0\0", 6));
}

TEST_F(FStreamFile, WriteStreamsAreExclusive) {
    {
        FStream writer(path.c_str(), kReadWrite);
        // The conflict is detected between two streams of the same process, not just between
        // processes.
        EXPECT_EQ(CodeOf([&] { FStream(path.c_str(), kReadWrite); }), FException::kFileInUse);
        EXPECT_EQ(CodeOf([&] { FStream(path.c_str(), FStream::kRead); }), FException::kFileInUse);
        // A refused truncating open must not have emptied the file.
        EXPECT_EQ(CodeOf([&] { FStream(path.c_str(), FStream::kWrite); }), FException::kFileInUse);
    }
    // Truncation may take effect only once the stream has the file to itself; otherwise the
    // refused open would already have destroyed the contents.
    EXPECT_EQ(ftest::ReadFile(path), "0123456789");
    {
        FStream a(path.c_str(), FStream::kRead);
        FStream b(path.c_str(), FStream::kRead);  // readers share
        EXPECT_EQ(CodeOf([&] { FStream(path.c_str(), FStream::kWrite); }), FException::kFileInUse);
    }
    // The constructor throws if the file is still held, so simply reaching the end of the test
    // proves that both readers let go.
    FStream again(path.c_str(), FStream::kWrite);  // released on close
}

TEST_F(FStreamFile, PermissionsAreReportedAsAccessDenied) {
    // mkdtemp() creates the folder with mode 0700. Without opening it up, a child running as
    // another user would be stopped at this folder and never reach the permissions under test.
    chmod(dir.Path().c_str(), 0755);
    const std::string locked = dir.File("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    const std::string readOnly = dir.File("ro.bin");
    ftest::WriteFile(readOnly, "x");
    chmod(readOnly.c_str(), 0444);
    // The child hands its code back as an exit status, and the comparison is made in the parent,
    // because a failed expectation inside the forked child would not be recorded here.
    const int create = ftest::RunUnprivileged([&] {
        return static_cast<int>(CodeOf([&] { FStream((locked + "/f.bin").c_str(), FStream::kWrite); }));
    });
    EXPECT_EQ(create, FException::kAccessDenied);
    const int write = ftest::RunUnprivileged(
        [&] { return static_cast<int>(CodeOf([&] { FStream(readOnly.c_str(), kReadWrite); })); });
    EXPECT_EQ(write, FException::kAccessDenied);
}

TEST(FException, OperatingSystemErrorsAreTranslated) {
    struct Case {
        int err;
        FException::ExCode code;
    } cases[] = {
        {0, FException::kNoError},
        {ENOENT, FException::kFileNotFound},
        {ENOTDIR, FException::kFileNotFound},
        {EACCES, FException::kAccessDenied},
        {EPERM, FException::kAccessDenied},
        {EEXIST, FException::kFileExists},
        {ENOSPC, FException::kDiskFull},
        {EDQUOT, FException::kDiskFull},
        {ENAMETOOLONG, FException::kBadFilename},
        {ENOMEM, FException::kOutOfMemory},
        {EBUSY, FException::kFileInUse},
        {ETXTBSY, FException::kFileInUse},
        {EWOULDBLOCK, FException::kFileInUse},
        {EMFILE, FException::kNoResources},
    };
    for (const Case& c : cases) {
        // A known errno value is replaced by a specific code and osError is cleared, so callers
        // need to test only one of the two. An unknown one, such as EIO below, keeps kOSError
        // together with its number.
        const FException e(FException::kOSError, c.err);
        EXPECT_EQ(e.code, c.code) << strerror(c.err);
        EXPECT_EQ(e.osError, 0);
    }
    const FException other(FException::kOSError, EIO);
    EXPECT_EQ(other.code, FException::kOSError);
    EXPECT_EQ(other.osError, EIO);
    EXPECT_EQ(FException(FException::kBadParam, ENOENT).osError, 0);  // ignored for other codes
}

TEST(FException, AReasonTravelsWithTheValueAndReplacesTheCodesText) {
    const FException plain(FException::kBadFileFormat);
    const FException told = FException::WithReason(FException::kBadFileFormat, "The file is empty.");
    // The reason has to survive copying, otherwise a handler that catches by value would show just
    // the generic text of the code.
    const FException copy = told;  // as thrown and caught by value
    EXPECT_FALSE(plain.HasReason());
    EXPECT_TRUE(copy.HasReason());
    EXPECT_EQ(copy.code, FException::kBadFileFormat);
    String text;
    copy.GetErrorMsg(text);
    EXPECT_STREQ(text.CStr(), "The file is empty.");
    // With a file name the reason is placed inside the full sentence instead of standing alone.
    // The 0 selects the wording for reading, and 1 the one for writing.
    copy.GetErrorMsg(text, "/maps/a.png", 0);
    EXPECT_NE(std::string(text.CStr()).find("/maps/a.png"), std::string::npos);
    EXPECT_NE(std::string(text.CStr()).find("reason:\n\nThe file is empty."), std::string::npos)
        << text.CStr();
    // Without a text, or for a system error, nothing changes.
    EXPECT_FALSE(FException::WithReason(FException::kBadFileFormat, "").HasReason());
    EXPECT_NE(FException::WithReason(FException::kOSError, "x").code, FException::kOSError);
}

TEST(FException, MessagesComeFromTheStringTable) {
    struct Case {
        FException e;
        const char* text;
    } cases[] = {
        {FException(FException::kNoError), "No error"},
        {FException(FException::kOSError, EBUSY), "The file is in use by another application"},
        {FException(FException::kUnexpectedEOF), "Unexpected end of file"},
        {FException(FException::kBadFileFormat), "Invalid file format"},
        {FException(FException::kInvalidFormat), "Invalid file format"},
        {FException(FException::kUnknownVersion), "Invalid or unknown file version"},
        {FException(FException::kFileTooLarge),
         "The file is too large: this kind of file is limited to 2 GB"},
        {FException(static_cast<FException::ExCode>(99)), "Unknown error"},
    };
    // The EBUSY case passes through two steps: the constructor turns it into kFileInUse, and the
    // message is then that code's text. A code without an entry of its own, such as 99, falls back
    // to "Unknown error".
    for (const Case& c : cases) {
        String msg;
        c.e.GetErrorMsg(msg);
        EXPECT_STREQ(msg, c.text) << c.e.code;
    }
    String os;
    // An error that was not translated takes its text from the system, so the expected value is
    // computed with strerror() rather than spelled out.
    FException(FException::kOSError, EIO).GetErrorMsg(os);
    EXPECT_STREQ(os, strerror(EIO));
}

TEST(FException, FullSentenceNamesFileVerbAndReason) {
    String msg;
    FException(FException::kFileNotFound).GetErrorMsg(msg, "/home/u/model.ovp", 0);
    EXPECT_STREQ(
        msg, "The file \"/home/u/model.ovp\" could not be read for the following reason:\n\nFile not found");
    FException(FException::kDiskFull).GetErrorMsg(msg, "out.obj", 1);
    EXPECT_STREQ(msg, "The file \"out.obj\" could not be written for the following reason:\n\nDisk full");

    // A long path does not cut off the reason.
    const std::string longPath = "/" + std::string(700, 'p') + ".ovp";
    FException(FException::kAccessDenied).GetErrorMsg(msg, longPath.c_str(), 1);
    const std::string text = msg.CStr();
    EXPECT_NE(text.find(longPath), std::string::npos);
    // "Access denied" has 13 characters, so this compares the very end of the message, where a cut
    // would show first.
    EXPECT_EQ(text.substr(text.size() - 13), "Access denied");
}
