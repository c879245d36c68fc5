// Text reading over arbitrary bytes. The first byte picks the order of the
// operations. Every number ReadDouble accepts must equal what the C library
// makes of exactly the characters it consumed.

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "FuzzFile.h"
#include "kernel/TFStream.h"

namespace {

// The locale is made on the first call and kept, so a process locale with a decimal comma cannot
// change the expected values.
locale_t CLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

void CheckDouble(const uint8_t* text, int32_t from, int32_t to, double value) {
    if (to <= from) __builtin_trap();
    const std::string consumed(reinterpret_cast<const char*>(text) + from, static_cast<size_t>(to - from));
    if (consumed.find('\0') != std::string::npos) __builtin_trap();
    char* end = nullptr;
    const double expected = strtod_l(consumed.c_str(), &end, CLocale());
    // strtod_l must use up the whole span: had the reader taken "1.5e", parsing would end after
    // three of the four characters and trap.
    if (end != consumed.c_str() + consumed.size()) __builtin_trap();
    if (std::fabs(expected) < 1e-300 && std::fabs(value) < 1e-300) return;  // underflow may round either way
    // The bits are compared, so a result one unit off in the last place traps; the sign of a zero
    // goes untested, as two zeros return above.
    if (memcmp(&expected, &value, sizeof(double)) != 0) __builtin_trap();
}

// text must hold the same bytes as the file at path, because stream positions serve directly as
// offsets into it.
void Run(const std::string& path, uint16_t mode, const uint8_t* text, uint8_t order) {
    TFStream in(path.c_str(), mode);
    const int32_t length = in.GetLength();
    String line;
    // The step cap ends the loop even when operations consume nothing; a 10-byte file gets at most
    // 48 steps.
    for (int step = 0; step < 4 * length + 8 && in.GetPos() < length; ++step) {
        const int32_t before = in.GetPos();
        try {
            switch ((order + step) % 6) {
                case 0: {
                    double v = 0;
                    in.ReadDouble(v);
                    CheckDouble(text, before, in.GetPos(), v);
                    break;
                }
                case 1: {
                    uint32_t u = 0;
                    in.ReadUint(u);
                    break;
                }
                case 2: {
                    int32_t s = 0;
                    in.ReadSint(s);
                    break;
                }
                case 3:
                    in.ReadString(line);
                    if (strchr(line.CStr(), '\n') != nullptr || strchr(line.CStr(), '\r') != nullptr)
                        __builtin_trap();
                    break;
                case 4:
                    // This case comes up at steps of the same parity as order, so one run passes
                    // the same flag throughout: 0 for an even order, 1 for an odd one.
                    in.SkipWhite(step & 1);
                    break;
                default:
                    in.SkipEOL();
                    break;
            }
        } catch (const FException& e) {
            if (e.code != FException::kReadFailed) __builtin_trap();
            if (in.GetPos() < before) __builtin_trap();
            if (in.GetPos() < length) in.SetPos(1, FStream::kSeekCur);  // step over what is not a number
        }
        if (in.GetPos() < before || in.GetPos() > length) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is no order, and size - 1 would wrap.
    if (size == 0) return 0;
    static const std::string path = fuzzfile::MakeScratch("fuzz_tfstream");
    fuzzfile::Write(path, data + 1, size - 1);
    Run(path, FStream::kRead, data + 1, data[0]);
    Run(path, FStream::kRead | FStream::kWrite, data + 1, data[0]);
    return 0;
}
