/*
 * Turns message templates into finished strings in two ways. FormatMessageText scans for numbered
 * placeholders and passes each one's conversion to MessageArg::Expand, which checks it before
 * building a printf format from it. FormatPrintf instead hands a whole printf format to vsnprintf
 * under the C locale.
 */
#include "kernel/MessageFormat.h"

#include <locale.h>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace {

// True for flags and a width followed by one of the given conversion letters.
bool IsSimpleConversion(std::string_view conversion, std::string_view letters) {
    if (conversion.empty() || letters.find(conversion.back()) == std::string_view::npos) return false;
    for (size_t i = 0; i + 1 < conversion.size(); ++i) {
        const char c = conversion[i];
        // With '*' and length letters refused, the single argument that Expand passes matches the
        // format it builds.
        if (!(c == '-' || c == '0' || c == '+' || c == ' ' || c == '#' || (c >= '1' && c <= '9')))
            return false;
    }
    return conversion.size() <= 8;
}

}  // namespace

std::string MessageArg::Expand(std::string_view conversion) const {
    char buffer[64];
    if (isNumber) {
        if (!IsSimpleConversion(conversion, "diuxXo")) conversion = "d";
        // The number is formatted as a 64-bit value whatever the letter.
        std::string format = "%";
        // The letter is dropped because the PRI macros supply both length and letter: "03d"
        // becomes "%03" plus PRId64, and 7 prints as "007".
        format.append(conversion.substr(0, conversion.size() - 1));
        const char letter = conversion.back();
        if (letter == 'd' || letter == 'i') {
            format += PRId64;
            std::snprintf(buffer, sizeof buffer, format.c_str(), number);
        } else {
            format += letter == 'u' ? PRIu64 : letter == 'o' ? PRIo64 : letter == 'x' ? PRIx64 : PRIX64;
            std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<uint64_t>(number));
        }
        return buffer;
    }
    if (IsSimpleConversion(conversion, "s") && conversion.size() > 1) {
        std::string format = "%";
        format.append(conversion);
        // A string_view need not end in a null, which %s relies on, so the text is copied first.
        const std::string value(text);
        const int n = std::snprintf(nullptr, 0, format.c_str(), value.c_str());
        std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
        if (n > 0) std::snprintf(out.data(), out.size() + 1, format.c_str(), value.c_str());
        return out;
    }
    return std::string(text);
}

std::string FormatMessageText(std::string_view format, std::initializer_list<MessageArg> args) {
    std::string out;
    out.reserve(format.size() + 64);
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const char next = format[i + 1];
        if (next == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (next < '1' || next > '9') {
            out += c;
            continue;
        }
        const size_t index = static_cast<size_t>(next - '1');
        // Steps onto the digit, and the loop's own increment then passes it, so "%10" is argument
        // 1 followed by a literal 0.
        i += 1;
        std::string_view conversion;
        if (i + 1 < format.size() && format[i + 1] == '!') {
            const size_t close = format.find('!', i + 2);
            // Without a closing mark the conversion stays empty and the '!' is copied as ordinary
            // text.
            if (close != std::string_view::npos) {
                conversion = format.substr(i + 2, close - (i + 2));
                i = close;
            }
        }
        if (index < args.size()) out += args.begin()[index].Expand(conversion);
    }
    return out;
}

std::string FormatPrintf(const char* format, ...) {
    if (format == nullptr) return std::string();
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // uselocale affects the calling thread alone, so other threads keep their locale; the previous
    // one is put back before returning.
    const locale_t previous = uselocale(cLocale);
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring call uses up args, so the writing call needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<size_t>(n));
    }
    va_end(again);
    uselocale(previous);
    return out;
}
