/*
 * Holds text as one owned, null-terminated heap block of UTF-8 bytes, where a null pointer also
 * stands for empty text. Copying, appending and removing build the new block first and delete the
 * old one afterwards, so the source may lie inside the current text. Lengths, offsets and the
 * plain comparison work on bytes, while the locale comparison and the stored form decode code
 * points through the shared UTF-8 helpers. SaveOn writes a 16-bit unit count and then
 * little-endian UTF-16 units, which RestoreFrom turns back into UTF-8. Malformed bytes become
 * U+FFFD on the way out, so such text does not come back byte for byte.
 */
#include "kernel/String.h"

#include <locale.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <utility>

#include "kernel/FStream.h"
#include "kernel/StringTable.h"

// One pointer: the layout plug-ins are compiled against.
static_assert(sizeof(String) == sizeof(char*));

const char* const String::kNullStr = "";

namespace {

// UTF-8 helpers.
namespace utf {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point and advances p. An invalid or truncated sequence,
// an overlong form, a surrogate or a value above U+10FFFF gives U+FFFD and
// consumes one byte.
inline char32_t DecodeUtf8(const unsigned char*& p, const unsigned char* end) {
    // The caller must ensure p < end, since the lead byte is read unconditionally. For the bytes
    // E2 82 AC the lead gives extra = 2 and c = 2, and the two trailing bytes bring c to 0x82 and
    // then 0x20AC.
    const unsigned char b0 = *p;
    if (b0 < 0x80) {
        ++p;
        return b0;
    }
    int extra = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, c = b0 & 0x07, min = 0x10000;
    } else {
        ++p;
        return kReplacement;
    }
    // The lead byte and its trailing bytes need extra + 1 bytes. Checking this first keeps the
    // loop below from reading past end.
    if (end - p <= extra) {
        ++p;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        if ((p[k] & 0xC0) != 0x80) {
            ++p;
            return kReplacement;
        }
        c = (c << 6) | (p[k] & 0x3F);
    }
    // The value limits can only be tested once all bits are joined. C1 81, for example, decodes to
    // 0x41, which is below the two-byte minimum of 0x80 and so counts as overlong.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++p;
        return kReplacement;
    }
    p += extra + 1;
    return c;
}

// Writes c as UTF-8 (c must be a valid scalar value); returns the bytes written.
inline size_t EncodeUtf8(char32_t c, char* out) {
    // The caller provides room for up to 4 bytes, and no terminator is written. U+20AC takes the
    // three-byte branch and gives E2 82 AC.
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// The length <= len that drops an incomplete UTF-8 sequence at the end of
// text[0 .. len), so that a cut never splits a character.
inline size_t CutUtf8(const char* text, size_t len) {
    // Steps back over at most three continuation bytes to find the lead byte of the last sequence.
    // With 'a' E2 82 and len 3, the lead E2 is at index 1 and needs 3 bytes but has 2, so the
    // result is 1.
    size_t i = len;
    int back = 0;
    while (i > 0 && back < 3 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) --i, ++back;
    if (i == 0) return len;
    const auto lead = static_cast<unsigned char>(text[i - 1]);
    // Text ending in ASCII, or in continuation bytes without a lead, has no started sequence to
    // drop and keeps its length.
    if (lead < 0xC0) return len;
    const size_t need = lead >= 0xF0 ? 4 : (lead >= 0xE0 ? 3 : 2);
    return len - (i - 1) < need ? i - 1 : len;
}

}  // namespace utf

constexpr size_t kPrintfBuffer = 512;
constexpr size_t kMaxResString = 1023;

// Copies exactly len bytes and adds the terminator, so str need not be terminated at len; this is
// what lets SubStr and the truncating callers pass part of a text. str may be null only when len
// is 0. The caller owns the block and must release it with delete[].
char* Duplicate(const char* str, size_t len) {
    char* block = new char[len + 1];
    if (len > 0) memcpy(block, str, len);
    block[len] = '\0';
    return block;
}

// The C locale, for formatting numbers whatever the process locale is.
locale_t CLocale() {
    // Created once on first use and kept for the life of the process, so callers must not free it.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// The user's default locale as the environment names it, for collation.
// Falls back to the C locale when that locale is not installed.
locale_t UserLocale() {
    static const locale_t loc = [] {
        // Collation serves wcscoll_l and character types serve towlower_l. The environment is read
        // on the first call only, so later changes to it have no effect here.
        locale_t l = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        return l != static_cast<locale_t>(nullptr) ? l : CLocale();
    }();
    return loc;
}

// Taking an unsigned char keeps bytes from 0x80 up positive, so the parts of multi-byte characters
// pass unchanged and order after ASCII.
int FoldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Builds the form that CompareLocale hands to the collation, one wide character per code point.
// Width is folded before case, so full-width U+FF21 becomes 0x41 ('A') and then, with fold set,
// 'a'.
std::wstring ToWide(const char* str, bool fold) {
    std::wstring out;
    const auto* p = reinterpret_cast<const unsigned char*>(str);
    const unsigned char* end = p + strlen(str);
    while (p < end) {
        auto c = static_cast<wchar_t>(utf::DecodeUtf8(p, end));
        // Collation ignores character width: full-width forms compare as ASCII.
        if (c >= 0xFF01 && c <= 0xFF5E) {
            c -= 0xFEE0;
        } else if (c == 0x3000) {
            c = L' ';
        }
        out.push_back(fold ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), UserLocale())) : c);
    }
    return out;
}

}  // namespace

// A null str leaves the text null, whereas an empty str gets a one-byte block of its own.
String::String(const char* str) : text(nullptr) {
    CopyStr(str, 0);
}

String::String(const String& other) : text(nullptr) {
    CopyStr(other.text, 0);
}

// Takes over the block and leaves the source null, so its destructor releases nothing.
String::String(String&& other) noexcept : text(other.text) {
    other.text = nullptr;
}

String::~String() {
    delete[] text;
}

String& String::operator=(const String& other) {
    if (this != &other && other.text != text) CopyStr(other.text, 1);
    return *this;
}

String& String::operator=(String&& other) noexcept {
    // Without this check a self-move would delete the very block it is about to keep.
    if (this != &other) {
        delete[] text;
        text = other.text;
        other.text = nullptr;
    }
    return *this;
}

String& String::operator=(const char* str) {
    // Assigning the string's own text is a no-op. A pointer further into that text passes this
    // test and relies on the copy order in CopyStr.
    if (str != text) CopyStr(str, 1);
    return *this;
}

void String::CopyStr(const char* str, uint8_t releaseOld) {
    // Copy before releasing: str may point into the old block.
    char* copy = str != nullptr ? Duplicate(str, strlen(str)) : nullptr;
    if (releaseOld != 0) delete[] text;
    text = copy;
}

uint32_t String::Length() const {
    return text != nullptr ? static_cast<uint32_t>(strlen(text)) : 0;
}

// Null and empty text are equal and order before everything else. Only the sign of the result is
// uniform: the case-sensitive path gives -1, 0 or 1, while the other returns the difference of the
// folded bytes, so "a" against "C" gives 97 - 99 = -2.
int String::Compare(const char* str, uint8_t caseSensitive) const {
    const bool thisEmpty = IsEmpty();
    const bool otherEmpty = str == nullptr || str[0] == '\0';
    if (thisEmpty && otherEmpty) return 0;
    if (thisEmpty) return -1;
    if (otherEmpty) return 1;
    const auto* a = reinterpret_cast<const unsigned char*>(text);
    const auto* b = reinterpret_cast<const unsigned char*>(str);
    if (caseSensitive != 0) {
        const int r = strcmp(text, str);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    for (;; ++a, ++b) {
        const int ca = FoldAscii(*a);
        const int cb = FoldAscii(*b);
        // Testing ca for 0 ends the loop when both texts finish together; if just one finishes,
        // the bytes differ and the loop ends as well.
        if (ca != cb || ca == 0) return ca - cb;
    }
}

int String::CompareLocale(const char* str, uint8_t caseSensitive) const {
    const bool thisEmpty = IsEmpty();
    const bool otherEmpty = str == nullptr || str[0] == '\0';
    if (thisEmpty && otherEmpty) return 0;
    if (thisEmpty) return -1;
    if (otherEmpty) return 1;
    const bool fold = caseSensitive == 0;
    const std::wstring a = ToWide(text, fold);
    const std::wstring b = ToWide(str, fold);
    const int r = wcscoll_l(a.c_str(), b.c_str(), UserLocale());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Appending '\0' leaves the length as it was but turns a null text into an empty block, which
// Concatenated later changes back to null.
String& String::operator+=(char c) {
    const uint32_t len = Length();
    char* block = new char[len + 2];
    if (len > 0) memcpy(block, text, len);
    block[len] = c;
    block[len + 1] = '\0';
    delete[] text;
    text = block;
    return *this;
}

String& String::operator+=(const char* str) {
    // Nothing is allocated here, so a null text stays null.
    if (str == nullptr || str[0] == '\0') return *this;
    const size_t len = Length();
    const size_t add = strlen(str);
    char* block = new char[len + add + 1];
    if (len > 0) memcpy(block, text, len);
    memcpy(block + len, str, add);  // str may be this string's own text
    block[len + add] = '\0';
    delete[] text;
    text = block;
    return *this;
}

void String::Clear() {
    delete[] text;
    text = nullptr;
}

void String::RemoveChars(uint32_t start, uint32_t count) {
    const uint32_t len = Length();
    if (start >= len || count == 0) return;
    // Clips the range to the end of the text: on "abcdef", start 2 and count 10 become count 4 and
    // leave "ab".
    if (count > len || start + count > len) count = len - start;
    char* block = nullptr;
    // Removing everything leaves the null text instead of an empty block.
    if (count < len) {
        block = new char[len - count + 1];
        memcpy(block, text, start);
        memcpy(block + start, text + start + count, len - start - count);
        block[len - count] = '\0';
    }
    delete[] text;
    text = block;
}

String String::SubStr(uint32_t start, uint32_t count) const {
    String result;
    const uint32_t len = Length();
    if (start < len && count != 0) {
        // start < len holds here, so the subtraction cannot wrap. On "abcdef", start 4 and count
        // 10 give "ef"; both are bytes, not characters.
        if (count > len - start) count = len - start;
        result.text = Duplicate(text + start, count);
    }
    return result;
}

void String::ToUpper() {
    if (text == nullptr) return;
    // Only ASCII letters change, so the byte length and any multi-byte characters stay intact and
    // the block can be edited in place.
    for (char* p = text; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - ('a' - 'A'));
    }
}

void String::ToLower() {
    if (text == nullptr) return;
    for (char* p = text; *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
    }
}

// Formats into a local buffer and replaces the text last, so an argument may point to this
// string's own text. Returns the byte count, or a negative value on a formatting error, which
// leaves empty text. Output of 512 bytes or more is cut to at most 511 on a character boundary and
// returns -1.
int32_t String::printf(const char* format, ...) {
    char buffer[kPrintfBuffer];
    va_list args;
    va_start(args, format);
    // uselocale switches the calling thread only, and the previous locale is put back right after
    // formatting. This keeps the decimal point a '.' under any process locale.
    const locale_t previous = uselocale(CLocale());
    buffer[0] = '\0';
    const int written = format != nullptr ? vsnprintf(buffer, sizeof(buffer), format, args) : 0;
    uselocale(previous);
    va_end(args);

    size_t len = 0;
    int32_t result = written;
    if (written < 0) {
        len = 0;
    } else if (static_cast<size_t>(written) >= sizeof(buffer)) {
        len = utf::CutUtf8(buffer, sizeof(buffer) - 1);
        result = -1;
    } else {
        len = static_cast<size_t>(written);
    }
    delete[] text;
    text = Duplicate(buffer, len);
    return result;
}

// A missing or empty entry returns false and keeps the current text. Longer entries are cut to at
// most 1023 bytes without splitting a character.
bool String::LoadResString(uint16_t id) {
    const char* entry = FindResString(id);
    if (entry == nullptr || entry[0] == '\0') return false;
    size_t len = strlen(entry);
    if (len > kMaxResString) len = utf::CutUtf8(entry, kMaxResString);
    char* block = Duplicate(entry, len);
    delete[] text;
    text = block;
    return true;
}

// Counts UTF-16 units for the whole text, without the limit that SaveOn applies, so the result can
// exceed what is actually stored.
uint32_t String::StoredUnits() const {
    if (text == nullptr) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + strlen(text);
    uint64_t units = 0;
    while (p < end) units += utf::DecodeUtf8(p, end) >= 0x10000 ? 2 : 1;
    return units > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(units);
}

void String::SaveOn(FStream& stream) const {
    uint8_t out[2 + 2 * kMaxStoredUnits];
    uint32_t units = 0;
    if (text != nullptr) {
        const auto* p = reinterpret_cast<const unsigned char*>(text);
        const unsigned char* end = p + strlen(text);
        while (p < end) {
            const char32_t c = utf::DecodeUtf8(p, end);
            const uint32_t need = c >= 0x10000 ? 2 : 1;
            if (units + need > kMaxStoredUnits) break;  // never split a surrogate pair
            uint16_t u[2];
            if (need == 2) {
                // Splits a code point above U+FFFF into a surrogate pair: U+1F600 leaves 0xF600,
                // whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
                u[0] = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
                u[1] = static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                u[0] = static_cast<uint16_t>(c);
            }
            for (uint32_t k = 0; k < need; ++k, ++units) {
                out[2 + 2 * units] = static_cast<uint8_t>(u[k] & 0xFF);
                out[3 + 2 * units] = static_cast<uint8_t>(u[k] >> 8);
            }
        }
    }
    // The count goes in last because it is known only after the text has been encoded or cut at
    // the limit. Null and empty text both store a count of 0.
    out[0] = static_cast<uint8_t>(units & 0xFF);
    out[1] = static_cast<uint8_t>(units >> 8);
    stream.WriteBlock(out, 2 + 2 * units);
}

void String::RestoreFrom(FStream& stream) {
    // The old text is dropped before reading, so if a read or the count check throws, the string
    // is left null. It also lets the later steps set text without releasing anything.
    Clear();
    uint8_t head[2];
    stream.ReadBlock(head, 2);
    const uint32_t units = head[0] | (static_cast<uint32_t>(head[1]) << 8);
    if (units == 0) return;
    // The count comes from the stream and must be checked before the read below, which fills a
    // fixed buffer.
    if (units > kMaxStoredUnits) throw FException(FException::kBadFileFormat);
    uint8_t raw[2 * kMaxStoredUnits];
    stream.ReadBlock(raw, 2 * units);

    // Plain ASCII, the common case, converts unit for byte.
    uint32_t plain = 0;
    while (plain < units && raw[2 * plain + 1] == 0 && raw[2 * plain] != 0 && raw[2 * plain] < 0x80) ++plain;
    if (plain == units) {
        char* ascii = new char[units + 1];
        for (uint32_t i = 0; i < units; ++i) ascii[i] = static_cast<char>(raw[2 * i]);
        ascii[units] = '\0';
        text = ascii;
        return;
    }

    // At most 3 UTF-8 bytes per code unit (a surrogate pair gives 4 for 2).
    char out[3 * kMaxStoredUnits + 1];
    size_t len = 0;
    for (uint32_t i = 0; i < units; ++i) {
        char32_t c = raw[2 * i] | (static_cast<char32_t>(raw[2 * i + 1]) << 8);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            const char32_t low = raw[2 * i + 2] | (static_cast<char32_t>(raw[2 * i + 3]) << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Reverses the split made in SaveOn: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // 0x1F600. The extra increment skips the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // Lone surrogates and NUL (which would end the C string) are invalid.
        if ((c >= 0xD800 && c <= 0xDFFF) || c == 0) c = utf::kReplacement;
        len += utf::EncodeUtf8(c, out + len);
    }
    text = Duplicate(out, len);
}

namespace {

// A concatenation of zero length is the null text, not an empty block.
String Concatenated(String r) {
    if (r.IsEmpty()) r.Clear();
    return r;
}

}  // namespace

String operator+(const String& a, const String& b) {
    String r(a);
    r += b.CStr();
    return Concatenated(std::move(r));
}

String operator+(const String& a, const char* b) {
    String r(a);
    r += b;
    return Concatenated(std::move(r));
}

String operator+(const char* a, const String& b) {
    String r(a);
    r += b.CStr();
    return Concatenated(std::move(r));
}

String operator+(const String& a, char b) {
    String r(a);
    r += b;
    return Concatenated(std::move(r));
}

String operator+(char a, const String& b) {
    // Starts from null text because a is a single character, which the first append turns into a
    // block.
    String r;
    r += a;
    r += b.CStr();
    return Concatenated(std::move(r));
}
