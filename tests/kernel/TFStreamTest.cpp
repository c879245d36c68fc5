/*
 * Drives the text reading and writing of TFStream through real files in a temporary directory. A
 * reading case writes its text to a fresh file, opens it in the mode given by the test parameter,
 * and checks both the parsed value and the text left unread. Writing cases destroy the stream
 * first and then compare the file's exact bytes. Failures are compared by exception code, so a
 * test names the reason for a failure and not just that one happened.
 */
#include "kernel/TFStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "FoundationTestUtil.h"

namespace {

// Adding the write flag is what selects the unmapped variant for the same reading cases.
constexpr uint16_t kReadWrite = FStream::kRead | FStream::kWrite;

// Turns a thrown FException into its code, so that success and failure can be compared in one
// expectation. Exceptions of other types are not caught and fail the test.
FException::ExCode CodeOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const FException& e) {
        return e.code;
    }
    return FException::kNoError;
}

// Every reading case runs on a mapped (kRead) and an unmapped stream.
class TFStreamRead : public ::testing::TestWithParam<uint16_t> {
  protected:
    // Takes a new file name on each call because the new stream is built before reset destroys the
    // old one, so two files are open for a moment. References from earlier calls dangle
    // afterwards.
    TFStream& Open(const std::string& text) {
        const std::string path = dir.File("t" + std::to_string(++files) + ".txt");
        ftest::WriteFile(path, text);
        stream.reset(new TFStream(path.c_str(), GetParam()));
        return *stream;
    }
    // The rest of the stream from the current position.
    std::string Rest() {
        // Reads byte by byte until GetBytes reports an error or changes n, which is both the
        // requested and the delivered count. The position is restored at the end, so a test may
        // look ahead and then go on reading.
        std::string out;
        char c;
        uint32_t n = 1;
        const int32_t pos = stream->GetPos();
        while (stream->GetBytes(&c, n).code == FException::kNoError && n == 1) out += c;
        stream->SetPos(pos, FStream::kSeekBeg);
        return out;
    }
    // Members are destroyed in reverse order, so the stream goes before the directory that holds
    // its file.
    ftest::TempDir dir;
    std::unique_ptr<TFStream> stream;
    int files = 0;
};

}  // namespace

TEST_P(TFStreamRead, UnsignedAndSignedIntegers) {
    uint32_t u = 0;
    Open("  42abc").ReadUint(u);
    EXPECT_EQ(u, 42u);
    EXPECT_EQ(Rest(), "abc");

    Open("12345678901234567890").ReadUint(u);  // the first 16 digits, modulo 2^32
    // 1234567890123456 modulo 2^32 is 1015724736. Excess digits are neither an error nor skipped;
    // they stay in the stream for the next read.
    EXPECT_EQ(u, static_cast<uint32_t>(1234567890123456ull % (1ull << 32)));
    EXPECT_EQ(Rest(), "7890");

    // Starts at 7 so that the zero expected from "-0" must come from the read.
    int32_t s = 7;
    Open("-0").ReadSint(s);
    EXPECT_EQ(s, 0);
    Open("\r\n\t-2147483648 9").ReadSint(s);
    EXPECT_EQ(s, INT_MIN);
    EXPECT_EQ(Rest(), " 9");
    Open("17").ReadSint(s);
    EXPECT_EQ(s, 17);

    struct Bad {
        const char* text;
        bool isSigned;
        // A failed read still consumes the leading white space but leaves the offending character,
        // and a minus sign without digits is left too. Integers refuse a plus sign, unlike
        // doubles.
        const char* restAfter;
    } bad[] = {
        {"", false, ""},     {"   \n\t ", false, ""}, {"  x1", false, "x1"}, {"+5", false, "+5"},
        {" -x", true, "-x"}, {"+5", true, "+5"},      {"-", true, "-"},      {"", true, ""},
    };
    for (const Bad& b : bad) {
        TFStream& t = Open(b.text);
        const auto code = CodeOf([&] {
            if (b.isSigned) {
                t.ReadSint(s);
            } else {
                t.ReadUint(u);
            }
        });
        EXPECT_EQ(code, FException::kReadFailed) << "'" << b.text << "'";
        EXPECT_EQ(Rest(), b.restAfter) << "'" << b.text << "'";
    }
}

TEST_P(TFStreamRead, DoublesTakeTheLongestNumberPrefix) {
    // An exponent counts only when digits follow it: "1e+x" yields 1 and leaves "e+x". Hexadecimal
    // is not recognised, so "0x1p3" yields the 0 alone.
    struct Case {
        const char* text;
        double value;
        const char* rest;
    } cases[] = {
        {"1.5", 1.5, ""},
        {" -2e3 ", -2000.0, " "},
        {"+.5", 0.5, ""},
        {"7.", 7.0, ""},
        {"1e", 1.0, "e"},
        {"1e+x", 1.0, "e+x"},
        {"2.5E-2,", 0.025, ","},
        {"1.5.5", 1.5, ".5"},
        {"\n\n 3", 3.0, ""},
        {"1e-400", 0.0, ""},
        {"-0.0", -0.0, ""},
        {"0x1p3", 0.0, "x1p3"},
        {"123456789012345678901234567890", 1.2345678901234568e29, ""},
    };
    for (const Case& c : cases) {
        double v = -99;
        Open(c.text).ReadDouble(v);
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        // Zero and minus zero compare equal, so the sign has to be checked apart from the value.
        EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
        EXPECT_EQ(Rest(), c.rest) << c.text;
    }
    // Overflow fails while the underflow of 1e-400 above gives zero. The words nan and inf are
    // refused, as is any text without a digit in the mantissa.
    for (const char* bad : {"", "  ", ".", "-.", "e5", "+", "nan", "inf", "1e400", " ,5"}) {
        double v = 0;
        TFStream& t = Open(bad);
        EXPECT_EQ(CodeOf([&] { t.ReadDouble(v); }), FException::kReadFailed) << "'" << bad << "'";
    }
}

TEST_P(TFStreamRead, NumbersAreReadInTheCLocale) {
    // With a decimal comma in force, a parser that followed the locale would stop at 3 in "3.25"
    // and read "4,5" as 4.5.
    ftest::DecimalCommaLocale locale;
    ASSERT_TRUE(locale.Active()) << "the de_DE.UTF-8 locale is missing (scripts/install-deps generates it)";
    double v = 0;
    TFStream& t = Open("3.25 4,5");
    t.ReadDouble(v);
    EXPECT_EQ(v, 3.25);
    t.ReadDouble(v);
    EXPECT_EQ(v, 4.0);
    EXPECT_EQ(Rest(), ",5");
}

TEST_P(TFStreamRead, LinesAndWhiteSpace) {
    String s;
    // Reading a line swallows the whole run of CR and LF characters after it, so the blank line
    // disappears. A line holding only spaces, as in the next case, is not blank in this sense.
    TFStream& a = Open("abc\r\n\r\ndef");
    a.ReadString(s);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(Rest(), "def");

    TFStream& b = Open("abc\n   \ndef");
    b.ReadString(s);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(Rest(), "   \ndef");

    TFStream& c = Open("  lead\rlast");
    c.ReadString(s);
    EXPECT_STREQ(s, "  lead");
    c.ReadString(s);
    EXPECT_STREQ(s, "last");
    EXPECT_EQ(c.GetPos(), c.GetLength());
    // At the end of the stream the result is an empty string and not an exception, so a caller
    // must test the position to tell the end from an empty line.
    c.ReadString(s);
    EXPECT_TRUE(s.IsEmpty());

    TFStream& d = Open("  \r\nx");
    // With 1 the skip stops in front of a line end; with 0 it crosses line ends as well.
    d.SkipWhite(1);
    EXPECT_EQ(Rest(), "\r\nx");
    d.SkipWhite(0);
    EXPECT_EQ(Rest(), "x");

    TFStream& e = Open("rest of line\n\r\n\nnext");
    e.SkipEOL();
    EXPECT_EQ(Rest(), "next");
    e.SkipEOL();
    EXPECT_EQ(e.GetPos(), e.GetLength());
    e.SkipWhite(0);  // at the end: no error

    // The length is given because construction from a C string would stop at the zero byte. The
    // line is consumed up to its newline although the C string seen by the caller ends at "ab".
    TFStream& z = Open(std::string("ab\0cd\nok", 8));
    z.ReadString(s);
    EXPECT_STREQ(s, "ab");
    EXPECT_EQ(Rest(), "ok");
}

TEST_P(TFStreamRead, LongRunsCrossChunkBoundaries) {
    const std::string longLine(1000, 'q');
    String s;
    // The 300 spaces, the 1000-character line and the 130 newlines are each longer than the
    // 128-character look-ahead, so each skip or read has to continue past one chunk.
    TFStream& t =
        Open(std::string(300, ' ') + "5\n" + longLine + "\r\n\r\n" + std::string(130, '\n') + "tail");
    uint32_t u = 0;
    t.ReadUint(u);
    EXPECT_EQ(u, 5u);
    t.SkipEOL();
    t.ReadString(s);
    EXPECT_EQ(std::string(s.CStr()), longLine);
    EXPECT_EQ(Rest(), "tail");

    // A number is read from one look-ahead of 128 characters.
    double v = 0;
    TFStream& n = Open(std::string(127, '1') + "999");
    n.ReadDouble(v);
    // The text has 130 characters and the look-ahead takes 127 ones and the first 9, which leaves
    // two nines.
    EXPECT_EQ(Rest(), "99");
}

TEST_P(TFStreamRead, TextAndBlockReadsMix) {
    TFStream& t = Open("12 ABCD 3.5");
    uint32_t u = 0;
    t.ReadUint(u);
    // ReadBlock takes raw bytes, so without this skip the block would be " ABC".
    t.SkipWhite(0);
    char block[4];
    t.ReadBlock(block, 4);
    EXPECT_EQ(std::string(block, 4), "ABCD");
    double v = 0;
    t.ReadDouble(v);
    EXPECT_EQ(v, 3.5);
}

INSTANTIATE_TEST_SUITE_P(MappedAndUnmapped, TFStreamRead, ::testing::Values(FStream::kRead, kReadWrite));

TEST(TFStreamWrite, NumbersStringsAndLineEnds) {
    ftest::TempDir dir;
    const std::string path = dir.File("out.txt");
    {
        // The stream lives in an inner scope so that it is destroyed before the file is read back.
        TFStream t(path.c_str(), FStream::kWrite);
        EXPECT_EQ(t.precision, 6);
        t.PutUint(0);
        t.PutString(" ");
        t.PutUint(4294967295u);
        t.PutString(" ");
        t.PutSint(INT_MIN);
        t.PutString(" ");
        t.PutSint(-7);
        t.PutEOL();
        // An empty and a null string both write nothing: the next output follows the line end
        // directly.
        t.PutString("");
        t.PutString(nullptr);
        // The values lie on both sides of the switch to exponent form: 9999999999 is still written
        // in fixed form, while 1e10 and -1e10 are not.
        for (double d : {1.5, 9999999999.0, 1e10, -1e10, -9999999999.5, 0.0}) {
            t.PutDouble(d);
            t.PutString(";");
        }
        t.precision = 2;
        t.PutDouble(3.14159);
        t.PutString(";");
        // There is no such switch for small values, so with two decimals 2.5e-12 comes out as
        // 0.00.
        t.PutDouble(2.5e-12);
        t.PutString(";");
        t.PutDouble(2.5e12);
    }
    EXPECT_EQ(ftest::ReadFile(path),
              "0 4294967295 -2147483648 -7\r\n"
              "1.500000;9999999999.000000;1.000000e+10;-1.000000e+10;-9999999999.500000;0.000000;3.14;0.00;2."
              "50e+12");
}

TEST(TFStreamWrite, NotANumberUsesTheExponentBranchAndLocaleIsIgnored) {
    ftest::DecimalCommaLocale locale;
    ASSERT_TRUE(locale.Active()) << "the de_DE.UTF-8 locale is missing (scripts/install-deps generates it)";
    ftest::TempDir dir;
    const std::string path = dir.File("loc.txt");
    {
        TFStream t(path.c_str(), FStream::kWrite);
        t.PutDouble(1.5);
        t.PutString(" ");
        t.PutDouble(-2.5e20);
        t.PutString(" ");
        t.PutDouble(std::nan(""));
    }
    EXPECT_EQ(ftest::ReadFile(path), "1.500000 -2.500000e+20 nan");
}

TEST(TFStreamWrite, StreamErrorsPassThrough) {
    ftest::TempDir dir;
    const std::string path = dir.File("ro.txt");
    ftest::WriteFile(path, "1 2");
    TFStream r(path.c_str(), FStream::kRead);
    EXPECT_EQ(CodeOf([&] { r.PutUint(1); }), FException::kNotOpenForWrite);
    EXPECT_EQ(CodeOf([&] { r.PutEOL(); }), FException::kNotOpenForWrite);
    TFStream w(dir.File("w.txt").c_str(), FStream::kWrite);
    uint32_t u;
    EXPECT_EQ(CodeOf([&] { w.ReadUint(u); }), FException::kNotOpenForRead);
    TFStream closed;
    String s;
    EXPECT_EQ(CodeOf([&] { closed.ReadString(s); }), FException::kNotOpen);
    // The open state is checked even for an empty string, which would write nothing.
    EXPECT_EQ(CodeOf([&] { closed.PutString(""); }), FException::kNotOpen);
}
