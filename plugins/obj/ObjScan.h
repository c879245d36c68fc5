#pragma once

// Statement scanner for Wavefront OBJ and MTL text, working in place on a
// byte buffer (the memory view of the file).
//
// A statement is a keyword followed by tokens up to the end of its line.
// Tokens are runs of bytes up to white space (space, tab, VT, FF) or a line
// end (CR, LF, in any order and number). A "\" that is the last byte of a line
// joins the next non-empty line to the statement; anywhere else it is an
// ordinary byte, so Windows paths survive. A token that starts with "#" ends
// the statement (a comment), whether it comes first or after other tokens.
// A UTF-8 byte-order mark at the start of the buffer is skipped.
//
// Numbers are read in the C locale whatever the process locale: an optional
// sign, digits with an optional point, an optional exponent. A number must
// fill its token; it may only be followed by white space, a line end, the end
// of the buffer, a joining "\" or a "#" comment.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillo {

// The classes of the bytes the scanner tells apart, found with one table
// lookup rather than a chain of comparisons.
enum : uint8_t { kSpaceByte = 1, kLineEndByte = 2, kCommentByte = 4 };
struct ByteClasses {
    uint8_t of[256];
    constexpr ByteClasses() : of{} {
        of[uint8_t(' ')] = of[uint8_t('\t')] = of[uint8_t('\v')] = of[uint8_t('\f')] = kSpaceByte;
        of[uint8_t('\n')] = of[uint8_t('\r')] = kLineEndByte;
        of[uint8_t('#')] = kCommentByte;
    }
};
inline constexpr ByteClasses kByteClasses;
inline uint8_t ByteClass(char c) {
    return kByteClasses.of[static_cast<unsigned char>(c)];
}

inline bool IsInlineSpace(char c) {
    return (ByteClass(c) & kSpaceByte) != 0;
}
inline bool IsLineEnd(char c) {
    return (ByteClass(c) & kLineEndByte) != 0;
}

inline bool IsDigit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

// Parses a decimal floating-point number at [p, end). On success sets value,
// advances p past the number and returns true; on failure p is unchanged.
// The number is not required to end at a delimiter; callers check that.
// Values beyond the double range fail; values below it become (signed) zero.
// The result is the correctly rounded double, as the C library gives it.
bool ParseDoubleSlow(const char*& p, const char* end, double& value);

// Eight bytes as a little-endian word (the first byte lowest).
inline uint64_t Load8(const char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

// How many of the eight bytes of x, from the first on, are decimal digits.
inline int DigitRun8(uint64_t x) {
    // A byte's high bit ends up set exactly when it is not a digit; borrows
    // and carries only run towards later bytes, so the first such byte is
    // found reliably.
    const uint64_t v = x - 0x3030303030303030ULL;
    const uint64_t m = (v | (v + 0x7676767676767676ULL)) & 0x8080808080808080ULL;
    return m != 0 ? __builtin_ctzll(m) >> 3 : 8;
}

// The value of the first n (1 to 8) bytes of x, all digits.
// The digits are moved to the top (zero bytes before them are leading
// zeros), then pairs, quads and the two halves are joined with one multiply
// each: x * (1 + 10 * 256) adds ten times each byte to the next one.
inline uint64_t DigitsValue8(uint64_t x, int n) {
    x = (x & 0x0F0F0F0F0F0F0F0FULL) << ((8 - n) * 8);
    x = (x * (1 + (10 << 8))) >> 8;
    x = ((x & 0x00FF00FF00FF00FFULL) * (1 + (100 << 16))) >> 16;
    return ((x & 0x0000FFFF0000FFFFULL) * (1 + (uint64_t{10000} << 32))) >> 32;
}

// Inlined: it is the inner loop of reading positions.
__attribute__((always_inline)) inline bool ParseDouble(const char*& p, const char* end, double& value) {
    // Plain decimals of up to 19 digits with an exact mantissa and at most 22
    // digits after the point need one correctly rounded division.
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    static constexpr uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    if (end - p >= 20) {
        // Eight digits at a time on either side of the point.
        const char* s = p;
        const bool negative = *s == '-';
        s += negative;
        const uint64_t xi = Load8(s);
        const int ni = DigitRun8(xi);
        if (ni < 8) {
            uint64_t m = ni != 0 ? DigitsValue8(xi, ni) : 0;
            s += ni;
            int nf = 0;
            if (*s == '.') {
                ++s;
                const uint64_t xf = Load8(s);
                nf = DigitRun8(xf);
                if (nf != 0 && nf < 8) {
                    m = m * kPow10Int[nf] + DigitsValue8(xf, nf);
                    s += nf;
                }
            }
            if (nf < 8 && ni + nf != 0 && !IsDigit(*s) && *s != 'e' && *s != 'E' &&
                m <= (uint64_t{1} << 53)) {
                double d = static_cast<double>(m);
                if (nf != 0) d /= kPow10[nf];
                value = negative ? -d : d;
                p = s;
                return true;
            }
        }
    }
    const char* s = p;
    const bool negative = s < end && *s == '-';
    s += negative;
    const char* start = s;
    uint64_t m = 0;
    while (s < end && IsDigit(*s) && s - start < 19) m = m * 10 + static_cast<unsigned>(*s++ - '0');
    const char* intEnd = s;
    ptrdiff_t frac = 0;
    if (s < end && *s == '.') {
        ++s;
        const char* f = s;
        while (s < end && IsDigit(*s) && (intEnd - start) + (s - f) < 19)
            m = m * 10 + static_cast<unsigned>(*s++ - '0');
        frac = s - f;
    }
    if ((intEnd == start && frac == 0) || (s < end && (IsDigit(*s) || *s == 'e' || *s == 'E')) ||
        m > (uint64_t{1} << 53)) {
        return ParseDoubleSlow(p, end, value);
    }
    double d = static_cast<double>(m);
    if (frac != 0) d /= kPow10[frac];
    value = negative ? -d : d;
    p = s;
    return true;
}

#if defined(__SSE2__)
// Whole lines read through bit masks: bit i of a mask stands for byte i of
// the 64 bytes from a line's start. The masks tell where every number or
// index starts and ends at once, so the numbers are converted independently
// of each other instead of each waiting for the end of the one before.
#define QUILLO_LINE_MASKS 1

// Bytes a masked read may look at from its start: the 64 of the masks and
// the eight-byte loads of numbers that start among them.
inline constexpr ptrdiff_t kLineMaskRoom = 80;

// The 64 bytes from p, in four vectors. Written out vector by vector: as
// loops they stay loops at -O2, with the vectors kept in memory.
struct Bytes64 {
    explicit Bytes64(const char* p)
        : a(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
          b(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))),
          c(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))),
          d(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48))) {}
    // The bytes equal to ch.
    uint64_t Equal(char ch) const {
        const __m128i k = _mm_set1_epi8(ch);
        return Gather(_mm_cmpeq_epi8(a, k), _mm_cmpeq_epi8(b, k), _mm_cmpeq_epi8(c, k), _mm_cmpeq_epi8(d, k));
    }
    // The bytes from lo to hi.
    uint64_t InRange(char lo, char hi) const {
        const __m128i low = _mm_set1_epi8(lo), span = _mm_set1_epi8(static_cast<char>(hi - lo));
        return Gather(Within(a, low, span), Within(b, low, span), Within(c, low, span), Within(d, low, span));
    }
    // The decimal digits.
    uint64_t Digits() const { return InRange('0', '9'); }

    static __m128i Within(__m128i v, __m128i low, __m128i span) {
        const __m128i x = _mm_sub_epi8(v, low);
        return _mm_cmpeq_epi8(_mm_min_epu8(x, span), x);
    }
    static uint64_t Gather(__m128i w, __m128i x, __m128i y, __m128i z) {
        return uint64_t(uint32_t(_mm_movemask_epi8(w))) | uint64_t(uint32_t(_mm_movemask_epi8(x))) << 16 |
               uint64_t(uint32_t(_mm_movemask_epi8(y))) << 32 |
               uint64_t(uint32_t(_mm_movemask_epi8(z))) << 48;
    }
    __m128i a, b, c, d;
};

// The first 32 of the 64 bytes from p: the same masks, with the upper 32
// bits clear. Most lines of numbers fit them.
struct Bytes32 {
    explicit Bytes32(const char* p)
        : a(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
          b(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))) {}
    uint64_t Equal(char ch) const {
        const __m128i k = _mm_set1_epi8(ch);
        return Gather(_mm_cmpeq_epi8(a, k), _mm_cmpeq_epi8(b, k));
    }
    uint64_t InRange(char lo, char hi) const {
        const __m128i low = _mm_set1_epi8(lo), span = _mm_set1_epi8(static_cast<char>(hi - lo));
        return Gather(Bytes64::Within(a, low, span), Bytes64::Within(b, low, span));
    }
    uint64_t Digits() const { return InRange('0', '9'); }
    static uint64_t Gather(__m128i w, __m128i x) {
        return uint64_t(uint32_t(_mm_movemask_epi8(w))) | uint64_t(uint32_t(_mm_movemask_epi8(x))) << 16;
    }
    __m128i a, b;
};

// The bits from bit `from` (0 to 63) on.
inline uint64_t BitsFrom(uint32_t from) {
    return ~uint64_t{0} << from;
}

// Set bits of x.
inline uint32_t Popcount64(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<uint32_t>((x * 0x0101010101010101ULL) >> 56);
}

// The value of n (0 to 8) digits at p, with eight bytes readable at p.
inline uint64_t DigitsAt(const char* p, uint32_t n) {
    return n != 0 ? DigitsValue8(Load8(p), static_cast<int>(n)) : 0;
}

// The numbers of a line of plain decimals in the window b of the bytes at p,
// whose line feeds are lf; see ReadNumberLine.
template <class Bytes>
inline int ReadNumbersIn(const Bytes& b, uint64_t lf, const char* p, double* out, int maxCount,
                         const char*& lineEnd) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    static constexpr uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    const uint64_t space = b.Equal(' ');
    if ((space & 1) == 0) return -1;
    const uint32_t e = static_cast<uint32_t>(__builtin_ctzll(lf));
    const uint64_t line = (uint64_t{1} << e) - 1;
    const uint64_t dot = b.Equal('.'), minus = b.Equal('-'), digit = b.Digits();
    uint64_t starts = ~space & (space << 1) & line;
    // Only digits, points, spaces and signs that start a number.
    if ((line & ~(space | dot | digit | (minus & starts))) != 0) return -1;
    const uint64_t ends = space | lf;
    int count = 0;
    while (starts != 0) {
        if (count == maxCount) return -1;
        const uint32_t ts = static_cast<uint32_t>(__builtin_ctzll(starts));
        starts &= starts - 1;
        const uint32_t te = static_cast<uint32_t>(__builtin_ctzll(ends & BitsFrom(ts)));
        const uint64_t negative = (minus >> ts) & 1;
        const uint64_t dots = dot & ((uint64_t{1} << te) - 1) & BitsFrom(ts);
        if ((dots & (dots - 1)) != 0) return -1;
        const uint32_t ds = ts + static_cast<uint32_t>(negative);
        const uint32_t dp = dots != 0 ? static_cast<uint32_t>(__builtin_ctzll(dots)) : te;
        const uint32_t ni = dp - ds;
        const uint32_t nf = dots != 0 ? te - dp - 1 : 0;
        uint64_t m;
        if (ni + nf <= 7 && ni != 0) {
            // Digits and point in one word: the point taken out, one conversion.
            uint64_t x = Load8(p + ds);
            const uint64_t low = (uint64_t{1} << (ni * 8)) - 1;
            x = (x & low) | ((x >> 8) & ~low);
            m = DigitsValue8(x, static_cast<int>(ni + nf));
        } else {
            if (ni > 8 || nf > 8 || ni + nf == 0) return -1;
            m = DigitsAt(p + ds, ni) * kPow10Int[nf] + DigitsAt(p + dp + 1, nf);
            if (m > (uint64_t{1} << 53)) return -1;
        }
        double d = static_cast<double>(m);
        if (nf != 0) d /= kPow10[nf];
        // The sign bit set: the same as negating a value that is not below 0.
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        bits |= negative << 63;
        std::memcpy(&out[count++], &bits, 8);
    }
    lineEnd = p + e;
    return count;
}

// The numbers of a line of plain decimals, as ParseDouble reads them: p is
// just after the statement's keyword, with kLineMaskRoom bytes readable from
// it. The line must end with a line feed within 64 bytes and hold, after a
// space, only numbers separated by spaces, each an optional "-", at most
// eight digits, an optional point and at most eight digits. Returns how many
// numbers it read into out (at most maxCount) and sets lineEnd to the line
// feed; -1 for any other line, which is left to the byte-wise way.
inline int ReadNumberLine(const char* p, double* out, int maxCount, const char*& lineEnd) {
    const Bytes32 half(p);
    const uint64_t lf = half.Equal('\n');
    if (lf != 0) return ReadNumbersIn(half, lf, p, out, maxCount, lineEnd);
    const Bytes64 whole(p);
    const uint64_t lf64 = whole.Equal('\n');
    if (lf64 == 0) return -1;
    return ReadNumbersIn(whole, lf64, p, out, maxCount, lineEnd);
}
#endif

// Parses an optionally negative decimal integer ("+" is not accepted). Fails
// for values outside the signed 32-bit range.
inline bool ParseInt(const char*& p, const char* end, int64_t& value) {
    const char* s = p;
    const bool negative = s < end && *s == '-';
    s += negative;
    if (s >= end || !IsDigit(*s)) return false;
    uint64_t v = 0;
    while (s < end && IsDigit(*s)) {
        v = v * 10 + static_cast<unsigned>(*s++ - '0');
        if (v > (uint64_t{1} << 31)) {
            // Too large, whatever follows (leading zeros never get here).
            return false;
        }
    }
    if (!negative && v > INT32_MAX) return false;
    value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    p = s;
    return true;
}

// Finds the first CR or LF in [p, end), or end.
const char* FindLineEnd(const char* p, const char* end);

class ObjScanner {
  public:
    ObjScanner() = default;
    // A scanner on a part of a text that does not start it (a chunk read on
    // its own) takes no byte-order mark at its start.
    ObjScanner(const char* begin, const char* end, bool textStart = true);

    // Starts over at the beginning of the buffer.
    void Rewind();

    // Finishes the current statement and moves to the next keyword: the first
    // token of the next line that has one. "#" alone is the keyword of a
    // comment. False at the end of the buffer.
    bool NextKeyword(std::string_view& keyword) {
        // The usual line: a keyword of one or two characters and a space.
        if (ended && end - cur >= 3) {
            const char c0 = cur[0], c1 = cur[1];
            if (c0 != '#' && c0 != '\\' && !IsInlineSpace(c0) && !IsLineEnd(c0)) {
                const bool two = cur[2] == ' ' && c1 != '\\' && !IsInlineSpace(c1) && !IsLineEnd(c1);
                if (c1 == ' ' || two) {
                    keyword = std::string_view(cur, two ? 2 : 1);
                    cur += keyword.size();
                    ended = false;
                    return true;
                }
            }
        }
        return NextKeywordSlow(keyword);
    }

    // Moves to the start of the statement's next token. False when the
    // statement has ended (its line end or the buffer end was reached, or a
    // comment began); from then on it stays false until NextKeyword.
    bool SeekToken() {
        if (ended) return false;
        while (cur < end && IsInlineSpace(*cur)) ++cur;
        if (cur < end) {
            const char c = *cur;
            if (c != '\n' && c != '\r' && c != '#' && c != '\\') return true;
            if (c == '\n') {
                // The usual end of a statement.
                SkipLineEnds();
                ended = true;
                return false;
            }
        }
        return SeekTokenSlow();
    }

    // Counts the statement's remaining tokens and skips them, as NextToken
    // would until the statement ends. False, without moving, when the line
    // holds a comment or is joined to the next one.
    bool CountTokensOnLine(uint64_t& count);

    // SeekToken, then the token itself.
    bool NextToken(std::string_view& token);

    // A token with the white space before it: as written on the same line,
    // one space across a joined line, empty before the first token.
    struct Token {
        std::string_view text;
        std::string_view space;
    };

    // The statement's remaining tokens.
    void CollectTokens(std::vector<Token>& out);

    // The tokens from first on as one text, with the white space between them
    // as CollectTokens gives it.
    static std::string JoinTokens(const std::vector<Token>& tokens, size_t first);

    // The rest of the statement as one text (JoinTokens of all its tokens):
    // without leading and trailing white space, empty when no token is left.
    std::string RestOfStatement();

    // Skips what is left of the statement, following joined lines.
    void SkipStatement();
    // The same, quickly when the statement ends right here with a line end
    // (after its last number, say), so that the next keyword is found the
    // quick way.
    void EndStatement() {
        if (!ended && cur < end && *cur == '\n' && cur[-1] != '\\') {
            ++cur;
            SkipLineEnds();
            ended = true;
            return;
        }
        SkipStatement();
    }

    // Skips the rest of the current line and the line ends after it, without
    // following a joining "\".
    void SkipLine();

    // Reads a number that must be the statement's next token. False when
    // there is no token or it is not a number (see the header comment).
    __attribute__((always_inline)) bool ReadDouble(double& value) {
        if (!SeekToken()) return false;
        const char* p = cur;
        if (!ParseDouble(p, end, value) || !IsNumberEnd(p)) return false;
        cur = p;
        return true;
    }
    // The same for a 32-bit float; a value that does not fit a float fails.
    __attribute__((always_inline)) bool ReadFloat(float& value) {
        // The smallest magnitude that rounds to infinity as a float: FLT_MAX
        // plus half a unit in its last place.
        constexpr double kFloatOverflow = 0x1.ffffffp127;
        double d;
        if (!ReadDouble(d) || !(d < kFloatOverflow && d > -kFloatOverflow)) return false;
        value = static_cast<float>(d);
        return true;
    }

    // True when the byte at p may end a number or index: white space, a line
    // end, the buffer end, a joining "\" or the start of a "#" comment.
    bool IsNumberEnd(const char* p) const {
        return p == end || (ByteClass(*p) & (kSpaceByte | kLineEndByte | kCommentByte)) != 0 || IsJoin(p);
    }

    bool StatementEnded() const { return ended; }
    // Goes on at p inside a statement whose keyword ends just before p.
    void BeginStatementAt(const char* p) {
        cur = p;
        ended = false;
    }
    const char* Pos() const { return cur; }
    void SetPos(const char* p) { cur = p; }
    const char* End() const { return end; }

  private:
    bool IsJoin(const char* p) const { return *p == '\\' && (p + 1 == end || IsLineEnd(p[1])); }
    void SkipLineEnds() {
        while (cur < end && IsLineEnd(*cur)) ++cur;
    }
    const char* TokenEnd(const char* p) const;
    bool SeekTokenSlow();
    bool NextKeywordSlow(std::string_view& keyword);

    const char* begin = nullptr;
    const char* cur = nullptr;
    const char* end = nullptr;
    bool ended = true;
};

}  // namespace quillo
