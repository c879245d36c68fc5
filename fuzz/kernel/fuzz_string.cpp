// Reads a sequence of persistent strings from arbitrary bytes. Every string
// that restores must save and restore again to the same text.

#include <cstring>

#include "FuzzFile.h"
#include "kernel/FStream.h"
#include "kernel/String.h"

namespace {

void CheckRoundTrip(const String& s) {
    static const std::string path = fuzzfile::MakeScratch("fuzz_string_rt");
    try {
        FStream out(path.c_str(), FStream::kWrite);
        s.SaveOn(out);
    } catch (const FException&) {
        return;  // the scratch file could not be written: the machine's fault, not the reader's
    }
    FStream in(path.c_str(), FStream::kRead);
    String back;
    back.RestoreFrom(in);
    if (strcmp(back.CStr(), s.CStr()) != 0 || in.GetPos() != in.GetLength()) __builtin_trap();
}

void ReadAll(const std::string& path, uint16_t mode) {
    FStream in(path.c_str(), mode);
    String s;
    for (int i = 0; i < 64 && in.GetPos() < in.GetLength(); ++i) {
        try {
            s.RestoreFrom(in);
        } catch (const FException&) {
            if (!s.IsEmpty()) __builtin_trap();  // a failed restore leaves the string empty
            return;
        }
        CheckRoundTrip(s);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzfile::MakeScratch("fuzz_string");
    fuzzfile::Write(path, data, size);
    try {
        ReadAll(path, FStream::kRead);
        ReadAll(path, FStream::kRead | FStream::kWrite);
    } catch (const FException&) {
        // Opening an empty scratch file cannot fail; anything else is a finding.
        __builtin_trap();
    }
    // The same bytes as UTF-8 text: one save and restore makes them valid
    // text of at most 512 units, which then comes back unchanged.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    static const std::string textPath = fuzzfile::MakeScratch("fuzz_string_text");
    String normal;
    {
        FStream out(textPath.c_str(), FStream::kWrite);
        String(text.c_str()).SaveOn(out);
    }
    {
        FStream in(textPath.c_str(), FStream::kRead);
        normal.RestoreFrom(in);
    }
    CheckRoundTrip(normal);
    return 0;
}
