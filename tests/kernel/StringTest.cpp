/*
 * Checks String from its empty states through comparison, concatenation, range edits, case mapping
 * and formatting to its stored form. The stored-form tests go through real files in a temporary
 * folder: Saved returns the raw bytes that SaveOn wrote, Utf16 builds the bytes expected, and
 * Restored feeds bytes to RestoreFrom. Many cases sit right at a limit or pass a string its own
 * text, where a wrong order of copying and releasing would show.
 */
#include "kernel/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FoundationTestUtil.h"
#include "kernel/FStream.h"
#include "kernel/StringTable.h"

namespace {

std::string Saved(const String& s, const ftest::TempDir& dir) {
    const std::string path = dir.File("s.bin");
    {
        // The inner scope destroys the stream before ReadFile opens the same path, so the bytes
        // are read only after the writer is finished.
        FStream out(path.c_str(), FStream::kWrite);
        s.SaveOn(out);
    }
    return ftest::ReadFile(path);
}

String Restored(const std::string& bytes, const ftest::TempDir& dir) {
    const std::string path = dir.File("r.bin");
    ftest::WriteFile(path, bytes);
    FStream in(path.c_str(), FStream::kRead);
    // Starts with text so that restoring a zero count has to clear it; an empty start would hide a
    // restore that does nothing.
    String s("not empty");
    s.RestoreFrom(in);
    EXPECT_EQ(in.GetPos(), in.GetLength()) << "restore must consume the whole form";
    return s;
}

// Builds the stored form by hand: a 16-bit count, then the units, each low byte first.
// Utf16({0x20AC}) gives 01 00 AC 20. The count is in units, so a surrogate pair adds two, and it
// must fit in 16 bits.
std::string Utf16(std::initializer_list<uint16_t> units) {
    std::string out;
    out.push_back(static_cast<char>(units.size() & 0xFF));
    out.push_back(static_cast<char>(units.size() >> 8));
    for (uint16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

}  // namespace

TEST(String, NullAndEmptyTextAreTheSameEmptyString) {
    const String null;
    const String empty("");
    EXPECT_EQ(null.Length(), 0u);
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_STREQ(null.CStr(), "");
    // This compares addresses, not text: a String without text hands out the shared kNullStr
    // itself.
    EXPECT_EQ(null.CStr(), String::kNullStr);
    EXPECT_EQ(null.Compare(empty, 1), 0);
    String copy(empty);
    copy = null;
    EXPECT_TRUE(copy.IsEmpty());
}

TEST(String, CompareFollowsEmptyRulesThenCaseFlag) {
    struct Case {
        const char* a;
        const char* b;
        uint8_t caseSensitive;
        int expected;
    } cases[] = {
        {"", nullptr, 1, 0},  {"", "", 0, 0},          {"a", nullptr, 1, 1},  {"a", "", 0, 1},
        {"", "a", 1, -1},     {"ABC", "abc", 0, 0},    {"ABC", "abc", 1, -1}, {"abd", "abc", 1, 1},
        {"abc", "abc", 1, 0}, {"\xC3\xA9", "e", 1, 1},
    };
    // The last table row needs bytes compared as unsigned: 0xC3 is above 'e' (0x65), but as a
    // signed char it would be negative and sort first.
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.a).Compare(c.b, c.caseSensitive), c.expected)
            << c.a << " vs " << (c.b ? c.b : "null");
    }
    EXPECT_TRUE(String("abc") == "abc");
    EXPECT_TRUE(String() == "");
    EXPECT_TRUE(String("") == String());
    EXPECT_TRUE(String("abc") != String("ABC"));
    EXPECT_TRUE(String("a") != nullptr);
    // The case-insensitive form returns the difference of the folded bytes.
    EXPECT_LT(String("apple").Compare("BANANA", 0), 0);
    // By raw bytes 'Z' (0x5A) comes before 'a' (0x61); after folding the difference is 25, so the
    // order turns round.
    EXPECT_GT(String("Zebra").Compare("apple", 0), 0);
}

TEST(String, CompareLocaleGivesSignAndFoldsCaseWhenAsked) {
    EXPECT_EQ(String("").CompareLocale(nullptr, 0), 0);
    EXPECT_EQ(String("a").CompareLocale("", 0), 1);
    EXPECT_EQ(String().CompareLocale("a", 0), -1);
    EXPECT_EQ(String("Hello").CompareLocale("hello", 0), 0);
    // Only inequality is checked, because which case sorts first depends on the locale's
    // collation.
    EXPECT_NE(String("Hello").CompareLocale("hello", 1), 0);
    EXPECT_EQ(String("alpha").CompareLocale("beta", 1), -1);
    EXPECT_EQ(String("beta").CompareLocale("alpha", 0), 1);
    // Full-width letters and space compare like their ASCII forms.
    EXPECT_EQ(String("\xEF\xBC\xA1\xE3\x80\x80" "b").CompareLocale("A b", 1), 0);
    // A full-width small a against a plain capital A: width and case must both be folded to get 0.
    EXPECT_EQ(String("\xEF\xBD\x81").CompareLocale("A", 0), 0);
}

TEST(String, ConcatenationTreatsNullSidesAsEmpty) {
    String s;
    s += static_cast<const char*>(nullptr);
    s += "";
    EXPECT_TRUE(s.IsEmpty());
    s += "ab";
    s += 'c';
    EXPECT_STREQ(s, "abc");
    // The argument points into the buffer being extended, so the old text has to be read before
    // that buffer is released.
    s += s.CStr();  // appending its own text
    EXPECT_STREQ(s, "abcabc");

    EXPECT_STREQ(String("x") + String(), "x");
    EXPECT_STREQ(static_cast<const char*>(nullptr) + String("y"), "y");
    EXPECT_STREQ(String("a") + "b", "ab");
    EXPECT_STREQ(String("a") + 'b', "ab");
    EXPECT_STREQ('a' + String("b"), "ab");
    // A zero total length gives the null text, not an empty block.
    EXPECT_EQ((String() + String("")).CStr(), String::kNullStr);
    EXPECT_EQ((String("") + "").CStr(), String::kNullStr);
    EXPECT_EQ(("" + String("")).CStr(), String::kNullStr);
    // A NUL character adds no length, so this too must end as the null text.
    EXPECT_EQ((String("") + '\0').CStr(), String::kNullStr);
}

TEST(String, AssignmentToItselfAndFromOwnText) {
    String s("keep");
    const String& same = s;
    s = same;
    EXPECT_STREQ(s, "keep");
    // The source pointer is the string's own buffer; releasing it before copying would lose the
    // text.
    s = s.CStr();
    EXPECT_STREQ(s, "keep");
    String t("other");
    t = s;
    // Clearing the source after the assignment shows that t's text does not depend on s staying
    // unchanged.
    s.Clear();
    EXPECT_STREQ(t, "keep");
}

TEST(String, RemoveCharsAndSubStrClampTheirRange) {
    struct Case {
        const char* text;
        uint32_t start, count;
        const char* removed;
        const char* sub;
    } cases[] = {
        {"abcdef", 0, 6, "", "abcdef"},
        {"abcdef", 2, 100, "ab", "cdef"},
        {"abcdef", 6, 1, "abcdef", ""},
        {"abcdef", 3, 100, "abc", "def"},
        {"abcdef", 1, 0, "abcdef", ""},
        {"abcdef", 1, 2, "adef", "bc"},
        {"", 0, 3, "", ""},
    };
    // A count past the end is cut to what is left: from 2 with count 100, four characters go and
    // "ab" stays. A start at the length selects nothing. SubStr runs on a fresh String because
    // RemoveChars has already changed s.
    for (const Case& c : cases) {
        String s(c.text);
        s.RemoveChars(c.start, c.count);
        EXPECT_STREQ(s, c.removed) << c.text << " " << c.start << "+" << c.count;
        EXPECT_STREQ(String(c.text).SubStr(c.start, c.count), c.sub)
            << c.text << " " << c.start << "+" << c.count;
    }
}

TEST(String, CaseMappingLeavesMultiByteCharactersAlone) {
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // next letter, e, is one.
    String s(
        "Stra\xC3\x9F"
        "e \xC3\x89t\xC3\xA9 9z");
    s.ToUpper();
    EXPECT_STREQ(s,
                 "STRA\xC3\x9F"
                 "E \xC3\x89T\xC3\xA9 9Z");
    s.ToLower();
    EXPECT_STREQ(s,
                 "stra\xC3\x9F"
                 "e \xC3\x89t\xC3\xA9 9z");
}

TEST(String, PrintfStaysWithinItsBufferAndReportsTheCut) {
    String s("old");
    EXPECT_EQ(s.printf("%d-%s", 42, "x"), 4);
    EXPECT_STREQ(s, "42-x");

    const std::string fits(511, 'a');
    // 511 bytes is the longest text that fits whole, and the result is then the length written.
    EXPECT_EQ(s.printf("%s", fits.c_str()), 511);
    EXPECT_EQ(s.Length(), 511u);

    const std::string tooLong(2000, 'b');
    // A cut is reported by a negative result, yet the first 511 bytes are still stored.
    EXPECT_LT(s.printf("%s", tooLong.c_str()), 0);
    EXPECT_EQ(std::string(s.CStr()), std::string(511, 'b'));

    // 510 ASCII bytes and a two-byte character would end mid-character at 511.
    const std::string split = std::string(510, 'c') + "\xC3\xA9" + "tail";
    EXPECT_LT(s.printf("%s", split.c_str()), 0);
    EXPECT_EQ(std::string(s.CStr()), std::string(510, 'c'));

    // Formatting with the string's own text as argument.
    s = "self";
    // The argument is the text about to be replaced, so formatting must finish before the old text
    // is released.
    s.printf("[%s]", s.CStr());
    EXPECT_STREQ(s, "[self]");
}

TEST(String, PrintfFormatsNumbersInTheCLocale) {
    ftest::DecimalCommaLocale locale;
    ASSERT_TRUE(locale.Active()) << "the de_DE.UTF-8 locale is missing (scripts/install-deps generates it)";
    char native[32];
    snprintf(native, sizeof(native), "%.2f", 1.5);
    // Proves that the decimal comma is really in force; without it the check on String::printf
    // would pass even if it followed the process locale.
    ASSERT_STREQ(native, "1,50") << "the locale should use a decimal comma";
    String s;
    s.printf("%.2f %g", 1.5, 0.25);
    EXPECT_STREQ(s, "1.50 0.25");
}

TEST(String, LoadResStringReadsTheRegistry) {
    // Static storage keeps the entries and the text they point to alive after this test returns,
    // since they stay registered.
    static const std::string longText(1500, 'L');
    static const StringEntry entries[] = {{64000, ""}, {64001, longText.c_str()}};
    RegisterStringTable(entries, 2);

    String s("unchanged");
    // This id is not in the table above, so the lookup depends on an entry registered elsewhere.
    EXPECT_TRUE(s.LoadResString(8203));
    EXPECT_STREQ(s, "File not found");
    s = "unchanged";
    EXPECT_FALSE(s.LoadResString(63999));
    EXPECT_FALSE(s.LoadResString(64000));  // an empty entry counts as missing
    EXPECT_STREQ(s, "unchanged");
    EXPECT_TRUE(s.LoadResString(64001));
    // The 1500 characters are cut to 1023, but the load still returns true, unlike printf, which
    // reports a cut.
    EXPECT_EQ(s.Length(), 1023u);
}

TEST(String, PersistentFormIsCountedUtf16) {
    ftest::TempDir dir;
    // "A", e acute, euro sign, and a character outside the BMP (a surrogate pair).
    const String text("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // Four characters make five units. The last is U+1F600: less 0x10000 it is 0xF600, whose upper
    // ten bits give 0xD83D and lower ten 0xDE00.
    const std::string golden = Utf16({0x0041, 0x00E9, 0x20AC, 0xD83D, 0xDE00});
    EXPECT_EQ(Saved(text, dir), golden);
    EXPECT_STREQ(Restored(golden, dir), text.CStr());

    // The explicit length is needed because a std::string built from the literal alone would stop
    // at the first NUL and be empty.
    EXPECT_EQ(Saved(String(), dir), std::string("\0\0", 2));
    EXPECT_EQ(Saved(String(""), dir), std::string("\0\0", 2));
    EXPECT_TRUE(Restored(std::string("\0\0", 2), dir).IsEmpty());
}

TEST(String, SaveCapsAt512UnitsWithoutSplittingACharacter) {
    ftest::TempDir dir;
    const String longText(std::string(600, 'x').c_str());
    std::string bytes = Saved(longText, dir);
    ASSERT_EQ(bytes.size(), 2u + 2 * 512);
    EXPECT_EQ(std::string(Restored(bytes, dir).CStr()), std::string(512, 'x'));

    // A surrogate pair that would need units 512 and 513 is left out whole.
    const String pairAtEdge((std::string(511, 'y') + "\xF0\x9F\x98\x80").c_str());
    bytes = Saved(pairAtEdge, dir);
    ASSERT_EQ(bytes.size(), 2u + 2 * 511);
    EXPECT_EQ(std::string(Restored(bytes, dir).CStr()), std::string(511, 'y'));

    // Two-byte UTF-8 characters count one unit each.
    std::string accents;
    for (int i = 0; i < 520; ++i) accents += "\xC3\xA9";
    bytes = Saved(String(accents.c_str()), dir);
    EXPECT_EQ(bytes.size(), 2u + 2 * 512);
    // The cap counts units, not bytes: 512 of the 520 characters are kept, and each takes two
    // bytes again in UTF-8.
    EXPECT_EQ(Restored(bytes, dir).Length(), 2u * 512);
}

// In broken UTF-8 each bad byte gets its own U+FFFD, so the truncated pair E2 82 yields two.
TEST(String, InvalidTextBecomesReplacementCharacters) {
    ftest::TempDir dir;
    // A stray continuation byte and a truncated sequence in the UTF-8 text.
    EXPECT_EQ(Saved(String("a\x80"
                           "b\xE2\x82"),
                    dir),
              Utf16({'a', 0xFFFD, 'b', 0xFFFD, 0xFFFD}));
    // A lone high surrogate, a lone low surrogate and a NUL unit in the stored form.
    const String back = Restored(Utf16({0xD800, 'x', 0xDC00, 0x0000}), dir);
    // The NUL unit is replaced as well; kept as it is, it would end the C string early.
    EXPECT_STREQ(back, "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD");
    // Units whose low byte alone reads as ASCII, and a NUL after ASCII.
    EXPECT_STREQ(Restored(Utf16({'a', 0x0141, 0x2041}), dir), "a\xC5\x81\xE2\x81\x81");
    EXPECT_STREQ(Restored(Utf16({'a', 'b', 0x0000}), dir), "ab\xEF\xBF\xBD");
}

TEST(String, RestoreRejectsOversizedCountAndEveryTruncation) {
    ftest::TempDir dir;
    const std::string path = dir.File("bad.bin");
    // A count of 513 units with enough bytes behind it is still refused.
    std::string oversized = std::string("\x01\x02", 2) + std::string(2 * 513, 'a');
    // The leading bytes 01 02 read low byte first as 0x0201, which is 513, one above the limit.
    ftest::WriteFile(path, oversized);
    {
        FStream in(path.c_str(), FStream::kRead);
        String s("text");
        try {
            s.RestoreFrom(in);
            FAIL() << "a count above 512 was accepted";
        } catch (const FException& e) {
            EXPECT_EQ(e.code, FException::kBadFileFormat);
        }
        // A failed restore leaves the string empty; it does not bring back the earlier text.
        EXPECT_TRUE(s.IsEmpty());
    }

    const std::string golden = Utf16({'h', 'e', 'l', 'l', 'o', 0xD83D, 0xDE00});
    // The | operator yields an int, so the cast is needed to give both list elements one type.
    for (const uint16_t mode : {FStream::kRead, uint16_t(FStream::kRead | FStream::kWrite)}) {
        // The whole form is 16 bytes. Lengths 0 and 1 cut the count, 2 to 15 cut the units, and
        // odd lengths split one in half.
        for (size_t len = 0; len < golden.size(); ++len) {
            ftest::WriteFile(path, golden.substr(0, len));
            FStream in(path.c_str(), mode);
            String s("text");
            try {
                s.RestoreFrom(in);
                // ADD_FAILURE lets the loop go on to the remaining prefixes, where FAIL would
                // leave the test.
                ADD_FAILURE() << "prefix of " << len << " bytes was accepted";
            } catch (const FException& e) {
                EXPECT_EQ(e.code, FException::kUnexpectedEOF) << "prefix " << len;
            }
            EXPECT_TRUE(s.IsEmpty());
        }
    }
}
