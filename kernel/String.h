#pragma once

// Owned text of the kernel class library, shared with the plug-ins.
//
// The text is UTF-8 and NUL-terminated; a null pointer and "" both mean the
// empty string and every operation treats them alike. Copying a String copies
// its characters. The persistent form (SaveOn/RestoreFrom) is a 16-bit count
// followed by that many UTF-16LE code units, at most 512 of them.

#include <cstdint>

#include "kernel/OVExport.h"

class FStream;

class OV_API String {
  public:
    // Shared, constant empty C string handed out instead of a null text.
    static const char* const kNullStr;

    // Copies the text; null gives a null text, "" a one-byte block.
    String(const char* str = nullptr);
    String(const String& other);
    String(String&& other) noexcept;
    ~String();

    // Self-assignment (the same object, or a pointer equal to the own text)
    // changes nothing.
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char* str);

    // The text as a C string, never null (kNullStr for the empty string).
    const char* CStr() const { return text != nullptr ? text : kNullStr; }
    operator const char*() const { return CStr(); }

    // Bytes of text, 0 for the empty string.
    uint32_t Length() const;
    bool IsEmpty() const { return text == nullptr || text[0] == '\0'; }

    // Empty strings order before every other; then a byte-wise comparison
    // (-1, 0 or 1) when caseSensitive is set, or an ASCII case-folded one
    // (difference of the first differing folded bytes) when it is clear.
    int Compare(const char* str, uint8_t caseSensitive) const;

    // Same empty-string rules, then the collation of the user's locale
    // (case-folded when caseSensitive is clear); returns -1, 0 or 1.
    int CompareLocale(const char* str, uint8_t caseSensitive) const;

    String& operator+=(char c);
    // Appends the text; null or "" leaves the string untouched.
    String& operator+=(const char* str);

    // Releases the text and sets it null.
    void Clear();

    // Removes up to count bytes beginning at start; out-of-range parts are
    // cut, nothing happens when start is at or beyond the length.
    void RemoveChars(uint32_t start, uint32_t count);

    // Up to count bytes beginning at start; empty when start is at or beyond
    // the length or count is 0.
    String SubStr(uint32_t start, uint32_t count) const;

    // ASCII case mapping; bytes of multi-byte UTF-8 sequences are kept.
    void ToUpper();
    void ToLower();

    // Formats into a 512-byte buffer (at most 511 bytes of text) and makes the
    // result the new text. Numbers are always formatted in the C locale. A
    // result that does not fit is cut at 511 bytes (never inside a UTF-8
    // sequence) and the return value is negative; otherwise it is the number
    // of bytes written.
    int32_t printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Loads an entry of the program's string table (at most 1023 bytes).
    // Returns false and leaves the string unchanged when the entry is missing
    // or empty.
    bool LoadResString(uint16_t id);

    // The number of UTF-16 code units of the whole text (a byte that is not
    // valid UTF-8 counts as one, as U+FFFD). Above kMaxStoredUnits, SaveOn
    // would cut the text.
    uint32_t StoredUnits() const;
    static constexpr uint32_t kMaxStoredUnits = 512;

    // Writes the count and the UTF-16LE code units (at most 512, never
    // splitting a surrogate pair).
    void SaveOn(FStream& stream) const;
    // Empties the string, then reads it back; a count above 512 throws
    // kBadFileFormat, invalid UTF-16 becomes U+FFFD. Stream errors pass
    // through as FException.
    void RestoreFrom(FStream& stream);

  protected:
    // Releases the old block only when releaseOld is set, then stores a fresh
    // copy of str (null stays null).
    void CopyStr(const char* str, uint8_t releaseOld);

    char* text;
};

// Case-sensitive equality; null and "" are equal. (Without these, comparing a
// String with a literal would compare pointers.)
inline bool operator==(const String& a, const char* b) {
    return a.Compare(b, 1) == 0;
}
inline bool operator==(const String& a, const String& b) {
    return a.Compare(b.CStr(), 1) == 0;
}

OV_API String operator+(const String& a, const String& b);
OV_API String operator+(const String& a, const char* b);
OV_API String operator+(const char* a, const String& b);
OV_API String operator+(const String& a, char b);
OV_API String operator+(char a, const String& b);
