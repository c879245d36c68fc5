/*
 * Walks the text one UTF-8 sequence at a time and builds a displayable copy. SequenceAt decodes
 * and checks the bytes at the current index; EscapeForDisplay then copies the sequence or writes
 * it as an escape, and advances by its length. An invalid byte is escaped alone and decoding
 * resumes at the very next byte, so the loop makes progress on every input.
 */
#include "kernel/DisplayText.h"

#include <cstdint>

namespace {

void Hex(std::string& out, uint8_t byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
}

// The length of the valid UTF-8 sequence at text[i] and its code point, or
// 0 when the bytes there are not one.
size_t SequenceAt(std::string_view text, size_t i, uint32_t& cp) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    size_t len;
    uint32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        len = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > text.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const uint8_t b = static_cast<uint8_t>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six low bits: C3 A9 starts with cp = 3 and gives 3 << 6 |
        // 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates are not
    // characters in UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string EscapeForDisplay(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        const size_t len = SequenceAt(text, i, cp);
        if (len == 0) {
            Hex(out, static_cast<uint8_t>(text[i]));
            ++i;
            continue;
        }
        if (cp == '\t') {
            out += "\\t";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
            for (size_t k = 0; k < len; ++k) Hex(out, static_cast<uint8_t>(text[i + k]));
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}
