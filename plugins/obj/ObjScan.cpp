/*
 * Cuts OBJ text into statements and tokens and converts decimal numbers to doubles. The scanner
 * moves one position, cur, towards end and keeps a flag, ended, that is set once the current
 * statement is used up. A keyword call clears the flag, token calls read the arguments and set it
 * on reaching the statement's end, and the next keyword call skips whatever was left unread.
 * Keywords and tokens are views into the text, so the buffer must outlive them.
 */
#include "plugins/obj/ObjScan.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillo {

namespace {

// Powers of ten that a double holds exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

// On success p moves behind the number; on failure p and value stay untouched. Reading stops at
// the first byte that cannot continue the number, so the caller must check what follows.
bool ParseDoubleSlow(const char*& p, const char* end, double& value) {
    const char* s = p;
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
    }
    const char* numberStart = negative ? s - 1 : s;  // from_chars takes "-" but not "+"

    // Up to 19 significant digits fit a 64-bit mantissa exactly; the exponent
    // counts the digits after the point and the integer digits dropped.
    uint64_t mantissa = 0;
    int significant = 0;
    int64_t exp10 = 0;
    bool truncated = false;
    bool anyDigit = false;
    while (s < end && IsDigit(*s)) {
        anyDigit = true;
        const unsigned d = static_cast<unsigned>(*s - '0');
        if (significant < 19) {
            // Leading zeros do not use up the 19 digits: "0.05" gives mantissa 5, significant 1
            // and exp10 -2.
            if (mantissa != 0 || d != 0) {
                mantissa = mantissa * 10 + d;
                ++significant;
            }
        } else {
            ++exp10;
            truncated = true;
        }
        ++s;
    }
    if (s < end && *s == '.') {
        ++s;
        while (s < end && IsDigit(*s)) {
            anyDigit = true;
            const unsigned d = static_cast<unsigned>(*s - '0');
            if (significant < 19) {
                if (mantissa != 0 || d != 0) {
                    mantissa = mantissa * 10 + d;
                    ++significant;
                }
                --exp10;
            } else {
                // A dropped fraction digit leaves exp10 alone, since it does not shift the digits
                // already kept.
                truncated = true;
            }
            ++s;
        }
    }
    if (!anyDigit) return false;

    if (s < end && (*s == 'e' || *s == 'E')) {
        const char* e = s + 1;
        bool expNegative = false;
        if (e < end && (*e == '+' || *e == '-')) {
            expNegative = *e == '-';
            ++e;
        }
        // "1e" is not a number: the exponent needs a digit.
        if (e >= end || !IsDigit(*e)) return false;
        int64_t ev = 0;
        while (e < end && IsDigit(*e)) {
            // The cap keeps ev below ten million however many exponent digits follow, so neither
            // ev nor exp10 overflows from them.
            if (ev < 1000000) ev = ev * 10 + (*e - '0');
            ++e;
        }
        exp10 += expNegative ? -ev : ev;
        s = e;
    }

    if (mantissa == 0) {
        value = negative ? -0.0 : 0.0;
        p = s;
        return true;
    }
    // Exact mantissa and exact power of ten: one correctly rounded operation.
    if (!truncated && mantissa <= (uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
        double d = static_cast<double>(mantissa);
        // For "1.25" this is 125 / 100. Dividing by the exact 100 rounds once; multiplying by an
        // inexact 0.01 would round twice.
        d = exp10 < 0 ? d / kExactPow10[-exp10] : d * kExactPow10[exp10];
        value = negative ? -d : d;
        p = s;
        return true;
    }
    // The rest goes to from_chars, which reads the original characters again, so digits dropped
    // from mantissa still count in the rounding.
    double d = 0.0;
    const std::from_chars_result r = std::from_chars(numberStart, s, d, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // The decimal magnitude tells overflow from underflow.
        if (exp10 + significant > 0) return false;
        // The sum above places the decimal point: "1e400" gives 400 + 1 and is refused, "1e-400"
        // gives -400 + 1 and becomes a zero that keeps its sign.
        d = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != s) {
        return false;
    }
    value = d;
    p = s;
    return true;
}

// Returns the first line end at or after p, or end when there is none.
const char* FindLineEnd(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    // A block is loaded only while 16 bytes remain, so no load reads past end; the byte loop below
    // takes the remainder.
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr)));
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && !IsLineEnd(*p)) ++p;
    return p;
}

ObjScanner::ObjScanner(const char* b, const char* e, bool textStart) : begin(b), cur(b), end(e) {
    if (textStart && end - begin >= 3 && static_cast<unsigned char>(begin[0]) == 0xEF &&
        static_cast<unsigned char>(begin[1]) == 0xBB && static_cast<unsigned char>(begin[2]) == 0xBF) {
        // Moving begin itself, not just cur, makes Rewind return behind the byte order mark too.
        begin += 3;
    }
    cur = begin;
}

void ObjScanner::Rewind() {
    // With ended set, the next keyword call reads the first statement instead of skipping it.
    cur = begin;
    ended = true;
}

// A "#" does not stop a token, so "a#b" is one token; a comment begins only where a token would
// start.
const char* ObjScanner::TokenEnd(const char* p) const {
    while (p < end && !IsInlineSpace(*p) && !IsLineEnd(*p) && !IsJoin(p)) ++p;
    return p;
}

bool ObjScanner::NextKeywordSlow(std::string_view& keyword) {
    if (!ended) SkipStatement();
    ended = false;
    for (;;) {
        while (cur < end && (IsInlineSpace(*cur) || IsLineEnd(*cur))) ++cur;
        if (cur == end) {
            ended = true;
            return false;
        }
        if (IsJoin(cur)) {
            ++cur;
            continue;
        }
        if (*cur == '#') {
            // The "#" is returned alone even in "#text"; ended stays false, so the next call skips
            // the comment's text.
            keyword = std::string_view(cur, 1);
            ++cur;
            return true;
        }
        const char* t = TokenEnd(cur);
        keyword = std::string_view(cur, static_cast<size_t>(t - cur));
        cur = t;
        return true;
    }
}

// True leaves cur on the token's first byte; false means the statement is over. The flag ended is
// not tested here, so a call after the end would go on into the next statement.
bool ObjScanner::SeekTokenSlow() {
    for (;;) {
        while (cur < end && IsInlineSpace(*cur)) ++cur;
        if (cur == end) {
            ended = true;
            return false;
        }
        if (IsLineEnd(*cur)) {
            SkipLineEnds();
            ended = true;
            return false;
        }
        if (IsJoin(cur)) {
            ++cur;
            SkipLineEnds();
            continue;
        }
        if (*cur == '#') {
            SkipStatement();
            return false;
        }
        return true;
    }
}

bool ObjScanner::NextToken(std::string_view& token) {
    if (!SeekToken()) return false;
    const char* t = TokenEnd(cur);
    token = std::string_view(cur, static_cast<size_t>(t - cur));
    cur = t;
    return true;
}

// Each token is stored with the white space before it, which lets JoinTokens rebuild names with
// their inner spacing. The first token's space is empty, and white space after the last token is
// dropped.
void ObjScanner::CollectTokens(std::vector<Token>& out) {
    out.clear();
    if (!SeekToken()) return;
    std::string_view space;
    for (;;) {
        const char* t = TokenEnd(cur);
        out.push_back(Token{std::string_view(cur, static_cast<size_t>(t - cur)), space});
        cur = t;
        const char* gap = cur;
        while (cur < end && IsInlineSpace(*cur)) ++cur;
        space = std::string_view(gap, static_cast<size_t>(cur - gap));
        bool joined = false;
        while (cur < end && IsJoin(cur)) {
            ++cur;
            SkipLineEnds();
            while (cur < end && IsInlineSpace(*cur)) ++cur;
            joined = true;
        }
        // A join counts as one space whatever surrounds it: "a", a backslash, a line end and "b"
        // give "a b".
        if (joined) space = " ";
        if (cur == end) {
            ended = true;
            return;
        }
        if (IsLineEnd(*cur)) {
            SkipLineEnds();
            ended = true;
            return;
        }
        if (*cur == '#') {
            SkipStatement();
            return;
        }
    }
}

// The space before the token at first is left out; a first beyond the last token gives an empty
// string.
std::string ObjScanner::JoinTokens(const std::vector<Token>& tokens, size_t first) {
    std::string out;
    for (size_t i = first; i < tokens.size(); ++i) {
        if (i != first) out += tokens[i].space;
        out += tokens[i].text;
    }
    return out;
}

std::string ObjScanner::RestOfStatement() {
    std::vector<Token> tokens;
    CollectTokens(tokens);
    return JoinTokens(tokens, 0);
}

void ObjScanner::SkipStatement() {
    if (ended) return;
    for (;;) {
        const char* lineEnd = FindLineEnd(cur, end);
        if (lineEnd == end) {
            cur = end;
            break;
        }
        // The test against begin keeps lineEnd[-1] inside the text when the line end is its very
        // first byte.
        const bool joined = lineEnd > begin && lineEnd[-1] == '\\';
        cur = lineEnd;
        SkipLineEnds();
        if (!joined) break;
    }
    ended = true;
}

// Unlike SkipStatement, this ignores a trailing backslash and does not test ended, so it always
// consumes a line from cur.
void ObjScanner::SkipLine() {
    cur = FindLineEnd(cur, end);
    SkipLineEnds();
    ended = true;
}

namespace {

// Set bits of a 16-bit value.
inline unsigned Popcount16(unsigned x) {
    // Sums bits in pairs, then fours, then bytes. 0xFFFF becomes 0xAAAA, 0x4444, 0x0808 and
    // finally 16, which is why the last mask keeps five bits.
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return (x + (x >> 8)) & 0x1Fu;
}

}  // namespace

// True means the count is complete and the statement is ended. False leaves cur and ended as they
// were and count at 0, so the caller can read the same tokens one by one.
bool ObjScanner::CountTokensOnLine(uint64_t& count) {
    count = 0;
    if (ended) return true;
    // One scan finds the line end (or a "#") and counts the token starts
    // before it; the byte before cur counts as white space.
    const char* p = cur;
    uint64_t n = 0;
    bool prevSpace = true;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), hash = _mm_set1_epi8('#');
    const __m128i sp = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), three = _mm_set1_epi8(3);
    while (end - p >= 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(c, lf), _mm_cmpeq_epi8(c, cr)), _mm_cmpeq_epi8(c, hash))));
        // Space, or a byte from TAB to FF (TAB, LF, VT, FF): LF only ever
        // counts among the bytes past the stop, which are not counted.
        const __m128i fromTab = _mm_sub_epi8(c, tab);
        // The subtraction wraps, so bytes below TAB become large and only differences 0 to 3
        // survive the minimum unchanged; CR gives 4 and is not white space.
        const unsigned space = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(c, sp), _mm_cmpeq_epi8(_mm_min_epu8(fromTab, three), fromTab))));
        const unsigned valid = stop != 0 ? (1u << __builtin_ctz(stop)) - 1 : 0xFFFFu;
        // Shifting left lines each byte up with its predecessor; a start is a non-space after a
        // space. For "1 2 3" space is 01010, the shifted mask 10101, and three bits remain.
        n += Popcount16(~space & ((space << 1) | (prevSpace ? 1u : 0u)) & valid);
        if (stop != 0) {
            p += __builtin_ctz(stop);
            goto found;
        }
        // Carrying the last byte's state over keeps a token that crosses two blocks from being
        // counted twice.
        prevSpace = (space & 0x8000u) != 0;
        p += 16;
    }
#endif
    // Takes the last bytes, or the whole line without SSE2, continuing with the same n and
    // prevSpace.
    for (; p < end && !IsLineEnd(*p) && *p != '#'; ++p) {
        const bool space = IsInlineSpace(*p);
        n += !space && prevSpace;
        prevSpace = space;
    }
#if defined(__SSE2__)
found:
#endif
    // A comment or a joined line is left to the token-by-token way.
    if ((p < end && *p == '#') || (p > begin && p[-1] == '\\')) return false;
    count = n;
    cur = p;
    SkipLineEnds();
    ended = true;
    return true;
}

}  // namespace quillo
