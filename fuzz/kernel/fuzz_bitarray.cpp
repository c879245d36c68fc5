// Reads a sequence of persistent bit arrays from arbitrary bytes. Every array
// that restores must count consistently and survive a save and restore.

#include "FuzzFile.h"
#include "kernel/BitArray.h"
#include "kernel/FStream.h"

namespace {

void Check(const BitArray& b) {
    if (b.NumberSet() != b.NumberSetRange(0, b.GetSize())) __builtin_trap();
    if (b.GetSize() <= (1u << 16)) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < b.GetSize(); ++i) n += b[i];
        if (n != b.NumberSet()) __builtin_trap();
    }
    static const std::string path = fuzzfile::MakeScratch("fuzz_bitarray_rt");
    try {
        FStream out(path.c_str(), FStream::kWrite);
        b.SaveOn(out);
    } catch (const FException&) {
        return;  // the scratch file could not be written: the machine's fault, not the reader's
    }
    FStream in(path.c_str(), FStream::kRead);
    BitArray back;
    back.RestoreFrom(in);
    if (!(back == b)) __builtin_trap();
    BitArray flipped = ~b;
    if (flipped.NumberSet() != b.GetSize() - b.NumberSet()) __builtin_trap();
}

void ReadAll(const std::string& path, uint16_t mode) {
    FStream in(path.c_str(), mode);
    BitArray b;
    for (int i = 0; i < 16 && in.GetPos() < in.GetLength(); ++i) {
        try {
            b.RestoreFrom(in);
        } catch (const FException&) {
            // A failed restore leaves the array empty.
            if (b.GetSize() != 0 || b.GetWords() != nullptr) __builtin_trap();
            return;
        }
        Check(b);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzfile::MakeScratch("fuzz_bitarray");
    fuzzfile::Write(path, data, size);
    try {
        ReadAll(path, FStream::kRead);
        ReadAll(path, FStream::kRead | FStream::kWrite);
    } catch (const FException&) {
        __builtin_trap();
    }
    return 0;
}
