#pragma once

// Positional message formatting for the string-table texts that number their
// placeholders: "%1", "%2" … "%9", each optionally followed by a printf
// conversion between exclamation marks ("%2!02d!", "%1!s!"); "%%" is a
// percent sign. A placeholder without an argument expands to nothing. The
// result has no length limit, so long paths never cut a message short.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "kernel/OVExport.h"
#include "kernel/String.h"

// One argument: text or a whole number.
class OV_API MessageArg {
  public:
    MessageArg(const char* text) : text(text != nullptr ? text : "") {}
    MessageArg(std::string_view text) : text(text) {}
    MessageArg(const std::string& text) : text(text) {}
    MessageArg(const String& text) : text(text.CStr()) {}
    MessageArg(int value) : number(value), isNumber(true) {}
    MessageArg(long value) : number(value), isNumber(true) {}
    MessageArg(long long value) : number(value), isNumber(true) {}
    MessageArg(unsigned value) : number(value), isNumber(true) {}
    MessageArg(unsigned long value) : number(static_cast<int64_t>(value)), isNumber(true) {}

    // The argument as the conversion asks (empty: "s" for text, "d" for
    // numbers). Only d, i, u, x, X, o and s conversions with flags and a
    // width are honoured; anything else falls back to the default.
    std::string Expand(std::string_view conversion) const;

  private:
    std::string_view text;
    int64_t number = 0;
    bool isNumber = false;
};

OV_API std::string FormatMessageText(std::string_view format, std::initializer_list<MessageArg> args);

// printf into a string of any length, in the C locale, for the table texts
// with "%s" placeholders that embed a path or a reason (String::printf stops
// at 511 bytes and would cut them).
OV_API std::string FormatPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
