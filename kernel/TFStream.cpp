/*
 * Reads and writes text tokens on top of FStream's block operations. Reads peek a chunk into a
 * local buffer, decide how many characters belong to the token, and then move the position by just
 * that number through Advance, so nothing is buffered between calls. Number reads skip white space
 * first and move past the digits only once the number is accepted. Puts build their text in memory
 * and hand it to WriteBlock.
 */
#include "kernel/TFStream.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kIntChunk = 16;
constexpr uint32_t kChunk = 128;
constexpr uint32_t kStringChunk = 127;
constexpr int32_t kMaxPrecision = 200;  // keeps every PutDouble text within 255 characters

bool IsWhite(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsEOL(char c) {
    return c == '\r' || c == '\n';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

[[noreturn]] void ThrowReadFailed() {
    throw FException(FException::kReadFailed);
}

// Length of the longest prefix of s[0 .. n) that is a decimal floating-point
// number: [+-] (digits [. digits] | . digits) [(e|E) [+-] digits]. Zero when
// there is none.
uint32_t NumberPrefix(const char* s, uint32_t n) {
    uint32_t i = 0;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    uint32_t digits = 0;
    while (i < n && IsDigit(s[i])) ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && IsDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        // j looks ahead while i stays in front of the exponent, so an exponent without digits is
        // left unread: "1.5e+x" gives 3, the length of "1.5".
        uint32_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < n && IsDigit(s[j])) {
            while (j < n && IsDigit(s[j])) ++j;
            i = j;
        }
    }
    return i;
}

locale_t CLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

TFStream::TFStream() : precision(6) {}

TFStream::TFStream(const String& fileName, uint16_t mode_) : FStream(fileName, mode_), precision(6) {}

void TFStream::Advance(uint32_t n) {
    if (n > 0) SetPos(static_cast<int32_t>(n), kSeekCur);
}

void TFStream::SkipWhite(uint8_t stopAtEOL) {
    char chunk[kChunk];
    for (;;) {
        uint32_t n = kChunk;
        Peek(chunk, n);
        if (n == 0) return;
        uint32_t i = 0;
        while (i < n && IsWhite(chunk[i]) && !(stopAtEOL != 0 && IsEOL(chunk[i]))) ++i;
        Advance(i);
        // A character that does not belong was found, so the position is right. If the whole chunk
        // was white space, the next one is peeked until nothing is left.
        if (i < n) return;
    }
}

void TFStream::SkipEOL() {
    char chunk[kChunk];
    bool seenEOL = false;
    for (;;) {
        uint32_t n = kChunk;
        Peek(chunk, n);
        if (n == 0) return;
        uint32_t i = 0;
        for (; i < n; ++i) {
            const bool eol = IsEOL(chunk[i]);
            // Until the first line end everything is passed over; after it, only line ends are. In
            // "ab\r\n\r\ncd" the position stops at c, so blank lines are swallowed too.
            if (!seenEOL) {
                seenEOL = eol;
            } else if (!eol) {
                break;
            }
        }
        Advance(i);
        if (i < n) return;
    }
}

void TFStream::ReadString(String& str) {
    str.Clear();
    std::string line;
    char chunk[kStringChunk + 1];
    bool seenEOL = false;
    for (;;) {
        uint32_t n = kStringChunk;
        Peek(chunk, n);
        if (n == 0) break;
        uint32_t i = 0;
        if (!seenEOL) {
            while (i < n && !IsEOL(chunk[i])) ++i;
            // A zero byte ends the text taken from this chunk.
            const void* zero = memchr(chunk, '\0', i);
            line.append(chunk, zero != nullptr ? static_cast<const char*>(zero) - chunk : i);
            seenEOL = i < n;
        }
        while (seenEOL && i < n && IsEOL(chunk[i])) ++i;
        Advance(i);
        if (i < n) break;
    }
    if (!line.empty()) str = line.c_str();
}

void TFStream::ReadUint(uint32_t& value) {
    SkipWhite(0);
    char chunk[kIntChunk];
    uint32_t n = kIntChunk;
    Peek(chunk, n);
    uint32_t i = 0;
    // Unsigned arithmetic wraps by definition, so 4294967301 gives 5.
    uint32_t v = 0;
    while (i < n && IsDigit(chunk[i])) v = v * 10u + static_cast<uint32_t>(chunk[i++] - '0');
    if (i == 0) ThrowReadFailed();
    Advance(i);
    value = v;
}

void TFStream::ReadSint(int32_t& value) {
    SkipWhite(0);
    char chunk[kIntChunk];
    uint32_t n = kIntChunk;
    Peek(chunk, n);
    const bool negative = n > 0 && chunk[0] == '-';
    uint32_t i = negative ? 1 : 0;
    uint32_t v = 0;
    while (i < n && IsDigit(chunk[i])) v = v * 10u + static_cast<uint32_t>(chunk[i++] - '0');
    if (i == (negative ? 1u : 0u)) ThrowReadFailed();
    Advance(i);
    // Negating as unsigned avoids signed overflow: "-2147483648" yields the smallest int32_t
    // without a special case.
    value = static_cast<int32_t>(negative ? 0u - v : v);
}

void TFStream::ReadDouble(double& value) {
    SkipWhite(0);
    char chunk[kChunk + 1];
    uint32_t n = kChunk;
    Peek(chunk, n);
    const uint32_t len = NumberPrefix(chunk, n);
    if (len == 0) ThrowReadFailed();
    // std::from_chars does not accept a leading plus, although NumberPrefix counts it in len.
    const char* first = chunk[0] == '+' ? chunk + 1 : chunk;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(first, chunk + len, v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Tell overflow (an error) from underflow (a value that is all but 0).
        chunk[len] = '\0';
        // from_chars leaves v untouched when out of range, so strtod_l decides: 1e999 becomes
        // infinity and throws, 1e-999 becomes 0 and is accepted. It needs the terminator, for
        // which chunk has one spare byte.
        v = strtod_l(chunk, nullptr, CLocale());
        if (std::isinf(v)) ThrowReadFailed();
    } else if (ec != std::errc() || end != chunk + len) {
        ThrowReadFailed();
    }
    Advance(len);
    value = v;
}

void TFStream::PutUint(uint32_t value) {
    char text[16];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    // to_chars writes no terminator, so the length comes from its end pointer. At most 10 digits
    // are needed, which fit in the buffer.
    WriteBlock(text, static_cast<uint32_t>(result.ptr - text));
}

void TFStream::PutSint(int32_t value) {
    char text[16];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    WriteBlock(text, static_cast<uint32_t>(result.ptr - text));
}

void TFStream::PutDouble(double value) {
    int32_t digits = precision < 0 ? 6 : precision;
    // With 200 digits the fixed form needs at most 213 characters: a sign, 11 digits if rounding
    // reaches 10000000000, the point and the decimals.
    if (digits > kMaxPrecision) digits = kMaxPrecision;
    const bool fixed = value > -1e10 && value < 1e10;  // false for NaN too
    char text[256];
    const auto result =
        std::to_chars(text, text + sizeof(text), value,
                      fixed ? std::chars_format::fixed : std::chars_format::scientific, digits);
    if (result.ec != std::errc()) throw FException(FException::kWriteFailed);
    WriteBlock(text, static_cast<uint32_t>(result.ptr - text));
}

void TFStream::PutString(const char* str) {
    if (str == nullptr) str = String::kNullStr;
    WriteBlock(str, static_cast<uint32_t>(strlen(str)));
}

void TFStream::PutEOL() {
    WriteBlock("\r\n", 2);
}
