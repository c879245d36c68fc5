/*
 * Tests the lowest layer of the OBJ reader: number conversion, digit runs taken eight bytes at a
 * time, and the splitting of text into statements and tokens. The number tests call the parse
 * functions directly on a pointer range, where success moves the pointer past the number. The
 * statement tests drive an ObjScanner: NextKeyword moves it to a statement, then its tokens,
 * floats or remaining text are read, and another NextKeyword goes on to the following statement.
 * Statements does this for a whole text, so that a table of cases can be compared in one go.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugins/obj/ObjScan.h"

using quillo::ObjScanner;
using quillo::ParseDouble;
using quillo::ParseInt;

namespace {

// Every statement of the text as its keyword followed by its tokens.
std::vector<std::vector<std::string>> Statements(const std::string& text) {
    ObjScanner scan(text.data(), text.data() + text.size());
    std::vector<std::vector<std::string>> out;
    std::string_view word;
    while (scan.NextKeyword(word)) {
        // The keyword is copied into a string because the same view is reused for the tokens that
        // follow.
        out.push_back({std::string(word)});
        if (word == "#") continue;  // a comment: its text is no tokens
        while (scan.NextToken(word)) out.back().emplace_back(word);
    }
    return out;
}

using S = std::vector<std::vector<std::string>>;

}  // namespace

TEST(ObjScanTest, NumbersMatchTheCLibraryConversionExactly) {
    const char* fixed[] = {"0",
                           "-0",
                           "1",
                           "+1",
                           "1.",
                           ".5",
                           "-2.e1",
                           "3.1e2",
                           "1E2",
                           "0.1",
                           "0.3",
                           "123456.789012",
                           "-0.000001",
                           "9007199254740993",         // 2^53 + 1: needs correct rounding
                           "12345678901234567890123",  // more digits than a 64-bit mantissa
                           "0.00000000000000000000000000000123",
                           "1e-310",  // subnormal
                           "1.7976931348623157e308",
                           "4.9406564584124654e-324",
                           "1e22",
                           "1e23",
                           "8.589973e9"};
    for (const char* text : fixed) {
        const char* p = text;
        const char* end = text + std::strlen(text);
        // Puts 25 more bytes behind the number, so each text is parsed both inside a longer buffer
        // and at the very end of one. The x must end the number. After "0" the text reads
        // "0x23...", which must still give a plain zero with the pointer left on the x, not a
        // hexadecimal value.
        const std::string padded = std::string(text) + "x234567890123456789012345";
        const char* q = padded.data();
        // No text in the list has the value -1, so a result that was never written shows up in the
        // comparison.
        double fromWords = -1.0;
        ASSERT_TRUE(ParseDouble(q, padded.data() + padded.size(), fromWords)) << text;
        EXPECT_EQ(q, padded.data() + std::strlen(text)) << text;
        EXPECT_EQ(fromWords, std::strtod(text, nullptr)) << text;
        double value = -1.0;
        ASSERT_TRUE(ParseDouble(p, end, value)) << text;
        EXPECT_EQ(p, end) << text;
        EXPECT_EQ(value, std::strtod(text, nullptr)) << text;
        // -0.0 compares equal to 0.0, so the check above cannot see a lost sign; the sign bit is
        // compared on its own.
        EXPECT_EQ(std::signbit(value), std::signbit(std::strtod(text, nullptr))) << text;
    }

    // Random decimal texts of the shapes exporters write.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> digits(1, 22), expo(-40, 40), coin(0, 3);
    char buf[96];
    for (int n = 0; n < 20000; ++n) {
        std::string s = coin(rng) == 0 ? "-" : "";
        // The modulo turns 1 to 22 into 0 to 7 integer digits, so texts such as ".52" occur too.
        const int intDigits = digits(rng) % 8;
        const int fracDigits = digits(rng);
        for (int i = 0; i < intDigits; ++i) s += char('0' + rng() % 10);
        // Without integer digits the fraction is forced, and it has at least one digit, so the
        // text is a number in each round. Otherwise it is left out about one time in four.
        if (intDigits == 0 || coin(rng) != 0) {
            s += '.';
            for (int i = 0; i < fracDigits; ++i) s += char('0' + rng() % 10);
        }
        if (coin(rng) == 0) {
            std::snprintf(buf, sizeof buf, "e%d", expo(rng));
            s += buf;
        }
        const double expected = std::strtod(s.c_str(), nullptr);
        const char* p = s.data();
        double value = 0.0;
        ASSERT_TRUE(ParseDouble(p, s.data() + s.size(), value)) << s;
        ASSERT_EQ(value, expected) << s;
        // The same number followed by more text takes the word-at-a-time way.
        const std::string padded = s + " 1234567890123456789012345";
        p = padded.data();
        ASSERT_TRUE(ParseDouble(p, padded.data() + padded.size(), value)) << s;
        ASSERT_EQ(value, expected) << s;
        ASSERT_EQ(p, padded.data() + s.size()) << s;
    }
}

TEST(ObjScanTest, NotANumber) {
    for (const char* text : {"", "+", "-", ".", "-.", "e5", "1e", "1e+", "nan", "inf", "-inf", "x1"}) {
        const char* p = text;
        double value = 0.0;
        EXPECT_FALSE(ParseDouble(p, text + std::strlen(text), value)) << text;
        // A failed parse leaves the pointer where it was, even for "1e+", whose leading 1 would be
        // a number by itself.
        EXPECT_EQ(p, text) << text;
    }
}

// ReadFloat takes the whole token or fails: "1x" and "1,5" begin with a number but have text left
// over. A # or a joined line end right behind the number does end it, so "2#comment" gives 2. The
// range is that of a float: 1e39 is a fine double but is refused, while 1e-50 is too small and
// becomes zero.
TEST(ObjScanTest, FloatCoordinatesMustFitAndFillTheirToken) {
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    const Case cases[] = {
        {"v 1.5", true, 1.5f},
        {"v 3.4028234e38", true, 3.4028234e38f},
        {"v 1e-50", true, 0.0f},  // below the float range: zero
        {"v 1e39", false, 0},
        {"v -1e39", false, 0},
        {"v 1e400", false, 0},
        {"v nan", false, 0},
        {"v 1x", false, 0},
        {"v 1,5", false, 0},
        {"v 0x10", false, 0},
        {"v 3.1+e2", false, 0},
        {"v 2#comment", true, 2.0f},
        {"v 2\\\n", true, 2.0f},
        {"v", false, 0},
        {"v # 1", false, 0},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        ObjScanner scan(text.data(), text.data() + text.size());
        std::string_view kw;
        ASSERT_TRUE(scan.NextKeyword(kw));
        float value = -7.0f;
        EXPECT_EQ(scan.ReadFloat(value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// The value is held in 64 bits but must fit in 32, so both limits are tried from both sides:
// 2147483647 passes and 2147483648 fails, -2147483648 passes and -2147483649 fails. A leading plus
// is refused here, although ParseDouble accepts "+1".
TEST(ObjScanTest, IndicesAreSigned32Bit) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    };
    const Case cases[] = {{"7", true, 7},
                          {"-3", true, -3},
                          {"0", true, 0},
                          {"2147483647", true, 2147483647},
                          {"-2147483648", true, -2147483648LL},
                          {"2147483648", false, 0},
                          {"-2147483649", false, 0},
                          {"99999999999999999999", false, 0},
                          {"+5", false, 0},
                          {"-", false, 0},
                          {"", false, 0}};
    for (const Case& c : cases) {
        const char* p = c.text;
        int64_t value = 0;
        EXPECT_EQ(ParseInt(p, c.text + std::strlen(c.text), value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// DigitRun8 counts the digits at the start of a loaded word, 0 to 8, and DigitsValue8 converts
// that many of them. "0000042 " has a run of 7 and the value 42; in "1/2/3" the run stops at the
// first slash, so it is 1.
TEST(ObjScanTest, DigitRunsEightBytesAtATime) {
    struct Case {
        const char* bytes;  // eight of them
        int run;
        uint64_t value;
    };
    // The slash and the colon are the ASCII neighbours of 0 and 9, so these cases test both edges
    // of the digit range.
    const Case cases[] = {{"12345678", 8, 12345678}, {"1/2/3   ", 1, 1},        {"0000042 ", 7, 42},
                          {"/1234567", 0, 0},        {"9999999\n", 7, 9999999}, {"7:8;9   ", 1, 7},
                          {"00000000", 8, 0},        {"5 \0\0\0\0\0\0", 1, 5}};
    for (const Case& c : cases) {
        const uint64_t x = quillo::Load8(c.bytes);
        EXPECT_EQ(quillo::DigitRun8(x), c.run) << c.bytes;
        // A run of 0 has no digits to convert, so the value is asked for only when the run is 1 to
        // 8.
        if (c.run != 0) {
            EXPECT_EQ(quillo::DigitsValue8(x, c.run), c.value) << c.bytes;
        }
    }
}

// Each case lists what Statements must return, keyword first. In "f 1 2 \", an empty line, " 3 4",
// the backslash and the empty line vanish, so 3 and 4 still belong to f, and v begins a new
// statement. A # opens a comment only where a token could start; in "a#b" it is an ordinary
// character.
TEST(ObjScanTest, StatementsAndTokens) {
    struct Case {
        const char* name;
        std::string text;
        S expected;
    };
    const Case cases[] = {
        {"blank lines and mixed line ends", "\n\nv 1 2 3\r\n\r\nvt 0 1\rvn 0 0 1",
         S{{"v", "1", "2", "3"}, {"vt", "0", "1"}, {"vn", "0", "0", "1"}}},
        {"tabs and form feeds separate tokens", "f\t1 \v2\f3", S{{"f", "1", "2", "3"}}},
        {"comment lines", "# hello\nv 1 2 3\n#\n", S{{"#"}, {"v", "1", "2", "3"}, {"#"}}},
        {"trailing comment ends the statement", "v 1 0 0 # note\nf 1 2 3",
         S{{"v", "1", "0", "0"}, {"f", "1", "2", "3"}}},
        {"# inside a token is part of it", "g a#b c", S{{"g", "a#b", "c"}}},
        {"keyword directly followed by a comment", "#v 1 2 3\nv 4", S{{"#"}, {"v", "4"}}},
        {"backslash at the line end joins the next non-empty line", "f 1 2 \\\n\n 3 4\nv 5",
         S{{"f", "1", "2", "3", "4"}, {"v", "5"}}},
        {"backslash before CR LF joins too", "f 1\\\r\n2", S{{"f", "1", "2"}}},
        {"backslash inside a token is kept", "map_Kd C:\\Art\\wood.png", S{{"map_Kd", "C:\\Art\\wood.png"}}},
        {"backslash followed by space is kept", "g a\\ b", S{{"g", "a\\", "b"}}},
        {"a comment line ending in a backslash takes the next line", "# x \\\nv 1 2 3\nv 4",
         S{{"#"}, {"v", "4"}}},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBFv 1 2 3", S{{"v", "1", "2", "3"}}},
        {"no final line end", "v 1 2 3   ", S{{"v", "1", "2", "3"}}},
        {"lone backslash at the end of the file", "f 1 2\\", S{{"f", "1", "2"}}},
        {"only white space", " \t\r\n \n", S{}},
    };
    for (const Case& c : cases) EXPECT_EQ(Statements(c.text), c.expected) << c.name;
}

// The rest of a statement loses the white space at both ends and a trailing comment, but keeps
// inner spaces and tabs as written, since file names may contain them. A joined line end together
// with the spaces around it counts as a single space, so "my \" and "  stone.png" give "my
// stone.png".
TEST(ObjScanTest, RestOfStatementKeepsInnerSpaces) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"map_Kd my stone.png", "my stone.png"},
        {"map_Kd   two  spaces\tand tab.png   \nv 1", "two  spaces\tand tab.png"},
        {"map_Kd wood.png # the grain", "wood.png"},
        {"map_Kd my \\\n  stone.png", "my stone.png"},
        {"newmtl", ""},
        {"newmtl # nothing", ""},
    };
    for (const Case& c : cases) {
        ObjScanner scan(c.text.data(), c.text.data() + c.text.size());
        std::string_view kw;
        ASSERT_TRUE(scan.NextKeyword(kw));
        EXPECT_EQ(scan.RestOfStatement(), c.expected) << c.text;
        // Holds for an empty rest too: nothing is left for NextToken to take.
        EXPECT_TRUE(scan.StatementEnded());
    }
    // The statement after it is read normally.
    std::string text = "newmtl a b \nmap_Kd c";
    ObjScanner scan(text.data(), text.data() + text.size());
    std::string_view kw;
    ASSERT_TRUE(scan.NextKeyword(kw));
    EXPECT_EQ(scan.RestOfStatement(), "a b");
    ASSERT_TRUE(scan.NextKeyword(kw));
    EXPECT_EQ(kw, "map_Kd");
}

// SkipLine stops at the first line end even though the backslash before it would join the lines
// for NextToken. The v line is therefore found as a statement of its own.
TEST(ObjScanTest, SkipLineDoesNotFollowJoinedLines) {
    std::string text = "mtllib a\\\nv 1 2 3\n";
    ObjScanner scan(text.data(), text.data() + text.size());
    std::string_view kw;
    ASSERT_TRUE(scan.NextKeyword(kw));
    scan.SkipLine();
    ASSERT_TRUE(scan.NextKeyword(kw));
    EXPECT_EQ(kw, "v");
}
