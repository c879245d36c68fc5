/*
 * Checks a resizable array of bits stored in 32-bit words, mostly by turning it into a list of set
 * indices and comparing that with an expected span. The recurring theme is the unused high bits of
 * the last word: SetAll may set them, yet counting, comparing and resizing must not let them show.
 * The last tests save an array through an FStream, compare the bytes, and restore from good, lying
 * and truncated input.
 */
#include "kernel/BitArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FoundationTestUtil.h"
#include "kernel/FStream.h"

namespace {

// The indices of the set bits.
std::vector<uint32_t> SetBits(const BitArray& b) {
    std::vector<uint32_t> out;
    // Stops at GetSize, so set bits above the size never appear in the result.
    for (uint32_t i = 0; i < b.GetSize(); ++i) {
        if (b[i]) out.push_back(i);
    }
    return out;
}

// Both ends are included: Span(30, 33) yields 30, 31, 32, 33.
std::vector<uint32_t> Span(uint32_t from, uint32_t to) {
    std::vector<uint32_t> out;
    for (uint32_t i = from; i <= to; ++i) out.push_back(i);
    return out;
}

// The inner block closes the stream before the file is read back. Repeated calls may share one
// folder because opening with kWrite empties the file.
std::string SaveToBytes(const BitArray& b, const ftest::TempDir& dir) {
    const std::string path = dir.File("bits.bin");
    {
        FStream out(path.c_str(), FStream::kWrite);
        b.SaveOn(out);
    }
    return ftest::ReadFile(path);
}

}  // namespace

TEST(BitArray, SizeAndStorage) {
    BitArray empty;
    EXPECT_EQ(empty.GetMemUsage(), 0u);
    EXPECT_EQ(empty.GetWords(), nullptr);
    EXPECT_EQ(empty.NumberSet(), 0u);
    EXPECT_TRUE(empty == BitArray(0));

    BitArray b(33);
    // 33 bits need a second 32-bit word for bit 32 alone, hence 8 bytes.
    EXPECT_EQ(b.NumWords(), 2u);
    EXPECT_EQ(b.GetMemUsage(), 8u);
    EXPECT_EQ(b.NumberSet(), 0u);
    b.Set(32);
    b.Set(0);
    b.Negate(5);
    // The second argument is the new value, so this clears bit 0 again. Negate has turned bit 5
    // from 0 to 1, which leaves 5 and 32.
    b.Set(0, 0);
    EXPECT_EQ(SetBits(b), (std::vector<uint32_t>{5, 32}));
}

TEST(BitArray, RangesAreCutAndCoverWholeWords) {
    // A range is cut at the size: start 35 with count 10 in 40 bits covers 35 to 39. The other
    // rows cross a word boundary, fill whole words, start at the end or are empty.
    struct Case {
        uint32_t size, start, count;
        std::vector<uint32_t> expected;
    } setCases[] = {
        {40, 30, 4, Span(30, 33)}, {40, 35, 10, Span(35, 39)}, {40, 40, 5, {}},   {40, 3, 0, {}},
        {64, 0, 32, Span(0, 31)},  {96, 16, 64, Span(16, 79)}, {64, 63, 1, {63}}, {100, 0, 1000, Span(0, 99)},
    };
    for (const Case& c : setCases) {
        BitArray b(c.size);
        b.SetRange(c.start, c.count, 1);
        EXPECT_EQ(SetBits(b), c.expected) << "SetRange " << c.start << "+" << c.count << " of " << c.size;
        EXPECT_EQ(b.NumberSetRange(0, c.size), c.expected.size());
        b.SetRange(c.start, c.count, 0);
        EXPECT_EQ(b.NumberSet(), 0u);

        BitArray n(c.size);
        // On an all-zero array, negating a range must give the same bits as setting it.
        n.NegateRange(c.start, c.count);
        EXPECT_EQ(SetBits(n), c.expected) << "NegateRange " << c.start << "+" << c.count << " of " << c.size;
    }
    BitArray toggled(64);
    toggled.SetAll(1);
    // Bits 4 to 31 are flipped to 0, ending exactly at the word boundary: four ones remain in the
    // first word and the second keeps all 32.
    toggled.NegateRange(4, 28);
    EXPECT_EQ(toggled.NumberSetRange(0, 32), 4u);
    EXPECT_EQ(toggled.NumberSetRange(32, 32), 32u);
}

TEST(BitArray, CountsIgnoreBitsAboveTheSize) {
    BitArray b(33);
    b.SetAll(1);
    EXPECT_EQ(b.NumberSet(), 33u);
    b.NegateAll();
    EXPECT_EQ(b.NumberSet(), 0u);

    BitArray c(40);
    c.SetAll(1);
    EXPECT_EQ(c.NumberSetRange(30, 100), 10u);
    // A start equal to the size lies outside the array and counts as nothing instead of failing.
    EXPECT_EQ(c.NumberSetRange(40, 1), 0u);
    EXPECT_EQ(c.NumberSetRange(39, 1), 1u);
    EXPECT_EQ(c.NumberSetRange(0, 0), 0u);
    // The complement also flips the 24 unused bits of the second word, which must not be counted.
    EXPECT_EQ((~BitArray(40)).NumberSet(), 40u);
}

TEST(BitArray, SetSizeKeepsOrClearsBits) {
    BitArray b(33);
    b.SetAll(1);  // also sets the meaningless bits 33..63
    // 33 and 40 bits both take two words, so nothing is reallocated by need. Bits 33 to 39 become
    // valid here and must be cleared, or the leftovers of SetAll would appear as set.
    b.SetSize(40, 1);
    EXPECT_EQ(SetBits(b), Span(0, 32));

    // Going from two words to four without the keep flag drops the old bits.
    b.SetSize(100, 0);
    EXPECT_EQ(b.NumberSet(), 0u);
    EXPECT_EQ(b.GetSize(), 100u);

    // Same word count without the keep flag: the bits stay.
    BitArray same(10);
    same.Set(3);
    same.SetSize(20, 0);
    EXPECT_EQ(SetBits(same), (std::vector<uint32_t>{3}));

    // Shrinking with keep, then growing again: the cut-off bits read 0.
    BitArray shrink(70);
    shrink.SetAll(1);
    shrink.SetSize(20, 1);
    EXPECT_EQ(shrink.NumberSet(), 20u);
    shrink.SetSize(70, 1);
    EXPECT_EQ(SetBits(shrink), Span(0, 19));

    shrink.SetSize(0, 1);
    EXPECT_EQ(shrink.GetWords(), nullptr);
}

TEST(BitArray, EqualityMasksTheHighBitsOfTheLastWord) {
    BitArray a(33);
    BitArray b(33);
    a.SetAll(1);
    b.SetRange(0, 33, 1);
    EXPECT_TRUE(a == b);  // a has bits 33..63 set as well
    // Bit 32 is the only valid bit of the last word, so the mask must still let this difference
    // through.
    b.Set(32, 0);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == a);
    EXPECT_TRUE(a != BitArray(34));
}

TEST(BitArray, SetOperators) {
    BitArray a(70);
    BitArray b(70);
    a.SetRange(0, 40, 1);
    b.SetRange(30, 40, 1);
    EXPECT_EQ(SetBits(a & b), Span(30, 39));
    EXPECT_EQ(SetBits(a | b), Span(0, 69));
    std::vector<uint32_t> x = Span(0, 29);
    for (uint32_t i : Span(40, 69)) x.push_back(i);
    EXPECT_EQ(SetBits(a ^ b), x);
    EXPECT_EQ(SetBits(~a), Span(40, 69));

    EXPECT_TRUE((a & a) == a);
    EXPECT_TRUE((a | a) == a);
    EXPECT_EQ((a ^ a).NumberSet(), 0u);
    BitArray c(a);
    // Through this reference the operand is c itself, so the operators read the same words they
    // are writing.
    const BitArray& sameC = c;
    c &= sameC;
    c |= sameC;
    EXPECT_TRUE(c == a);
    c ^= sameC;
    EXPECT_EQ(c.NumberSet(), 0u);

    // A shorter operand counts as zeros beyond its words.
    BitArray shortOne(10);
    // Sets the whole first word, including bits 10 to 31 above the size.
    shortOne.SetAll(1);
    BitArray d(a);
    d &= shortOne;
    // The operators work on whole words: the first word of shortOne is all ones and keeps bits 0
    // to 31, while bits 32 to 39 meet an absent word and are cleared.
    EXPECT_EQ(SetBits(d), Span(0, 31));
    d = a;
    d |= shortOne;
    EXPECT_TRUE(d == a);
}

TEST(BitArray, CopyAndAssignAreDeep) {
    BitArray a(50);
    a.Set(49);
    BitArray b(a);
    // Starts with another size, so the assignment has to change the storage as well as the bits.
    BitArray c(3);
    c = a;
    a.Set(49, 0);
    EXPECT_EQ(SetBits(b), (std::vector<uint32_t>{49}));
    EXPECT_EQ(SetBits(c), (std::vector<uint32_t>{49}));
    const BitArray& same = c;
    c = same;
    EXPECT_EQ(c.GetSize(), 50u);
}

TEST(BitArray, PersistentFormIsCountThenLittleEndianWords) {
    ftest::TempDir dir;
    BitArray b(33);
    b.Set(0);
    b.Set(9);
    b.Set(32);
    // The count 33 is 0x21. Bits 0 and 9 make the first word 0x201, stored as 01 02 00 00, and bit
    // 32 is bit 0 of the second word. The explicit length is needed because the text contains zero
    // bytes.
    const std::string golden("\x21\0\0\0\x01\x02\0\0\x01\0\0\0", 12);
    EXPECT_EQ(SaveToBytes(b, dir), golden);
    EXPECT_EQ(SaveToBytes(BitArray(), dir), std::string("\0\0\0\0", 4));

    const std::string path = dir.File("golden.bin");
    // The extra bytes show that restoring reads the 12 bytes it needs and leaves the stream right
    // behind them.
    ftest::WriteFile(path, golden + "tail");
    FStream in(path.c_str(), FStream::kRead);
    BitArray back(5);
    back.RestoreFrom(in);
    EXPECT_TRUE(back == b);
    EXPECT_EQ(in.GetPos(), 12);
}

TEST(BitArray, RestoreRefusesCountsTheStreamCannotHold) {
    ftest::TempDir dir;
    const std::string path = dir.File("bad.bin");
    // Four billion bits announced, eight bytes present: no 512 MB allocation.
    ftest::WriteFile(path, std::string("\xFF\xFF\xFF\xFF\0\0\0\0\0\0\0\0", 12));
    FStream in(path.c_str(), FStream::kRead);
    BitArray b(8);
    try {
        b.RestoreFrom(in);
        FAIL() << "an impossible count was accepted";
    } catch (const FException& e) {
        EXPECT_EQ(e.code, FException::kUnexpectedEOF);
    }
    // A failed restore leaves an empty array, not the eight bits it had before.
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.GetWords(), nullptr);
}

TEST(BitArray, RestoreOfEveryTruncationFailsCleanly) {
    ftest::TempDir dir;
    BitArray b(70);
    b.SetRange(3, 60, 1);
    const std::string golden = SaveToBytes(b, dir);
    const std::string path = dir.File("prefix.bin");
    // A read-only stream is mapped and a read-write one is not, so both ways of noticing the end
    // of the file are tried. The cast is needed because the OR yields an int and the list must
    // have one element type.
    for (const uint16_t mode : {FStream::kRead, uint16_t(FStream::kRead | FStream::kWrite)}) {
        // 70 bits take three words, so the saved form has 4 + 12 = 16 bytes and prefixes of 0 to
        // 15 bytes are tried.
        for (size_t len = 0; len < golden.size(); ++len) {
            ftest::WriteFile(path, golden.substr(0, len));
            FStream in(path.c_str(), mode);
            BitArray r(3);
            EXPECT_THROW(r.RestoreFrom(in), FException) << "prefix " << len;
            EXPECT_EQ(r.GetSize(), 0u);
        }
    }
}
