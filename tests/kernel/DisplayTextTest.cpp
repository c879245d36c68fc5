// Damaged text from outside shown in messages.

#include "kernel/DisplayText.h"

#include <gtest/gtest.h>

#include <string>

// Printable valid UTF-8 passes through; other bytes become \n, \t, \r or \xNN, one escape per
// byte. C2 85 is valid UTF-8 but encodes a control character, so it is escaped too.
TEST(DisplayText, ControlCharactersAndInvalidUtf8AreEscaped) {
    const struct {
        // The NUL row needs an explicit length, or the string would end early.
        std::string in, out;
    } cases[] = {
        {"/maps/wood.png", "/maps/wood.png"},
        {"/maps/h\xC3\xA9tre \xE6\x9C\xA8.png", "/maps/h\xC3\xA9tre \xE6\x9C\xA8.png"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"bell\x07\x1B[31m", "bell\\x07\\x1B[31m"},
        {"del\x7F", "del\\x7F"},
        {"c1\xC2\x85", "c1\\xC2\\x85"},
        {"bad\xFF\xFE", "bad\\xFF\\xFE"},
        {"cut\xE6\x9C", "cut\\xE6\\x9C"},
        {"overlong\xC0\xAF", "overlong\\xC0\\xAF"},
        {"surrogate\xED\xA0\x80", "surrogate\\xED\\xA0\\x80"},
        {"\xF0\x9F\x98\x80 ok", "\xF0\x9F\x98\x80 ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeForDisplay(c.in), c.out) << c.out;
}
