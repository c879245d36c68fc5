#pragma once

// Fixed-size set of bits, one per face or vertex: selections, hidden faces,
// affected-face sets. Bit i lives in word i / 32 at bit i % 32, least
// significant bit first. Bits above numBits in the last word carry no
// meaning; every operation that reads bits ignores them.
//
// Arrays combined with the set operators are expected to have the same size.
// When they do not, the words the other array lacks count as zero and
// operator== reports the arrays as different.

#include <cstdint>

#include "kernel/OVExport.h"

class FStream;

class OV_API BitArray {
  public:
    // size bits, all 0; no storage for size 0.
    explicit BitArray(uint32_t size = 0);
    BitArray(const BitArray& other);
    BitArray(BitArray&& other) noexcept;
    ~BitArray();
    BitArray& operator=(const BitArray& other);
    BitArray& operator=(BitArray&& other) noexcept;

    // True when every one of the numBits bits agrees.
    bool operator==(const BitArray& other) const;
    bool operator!=(const BitArray& other) const { return !(*this == other); }

    // Resizes. When the word count changes, new zeroed storage replaces the
    // old (the old words copied in first when keep is set); newly valid bits
    // read 0 when bits were kept.
    void SetSize(uint32_t size, uint8_t keep = 0);
    uint32_t GetSize() const { return numBits; }

    uint32_t NumberSet() const;
    // Set bits in start .. start + count - 1, the range cut at numBits.
    uint32_t NumberSetRange(uint32_t start, uint32_t count) const;
    // Bytes of word storage.
    uint32_t GetMemUsage() const { return 4u * NumWords(); }

    // No bounds checks on single-bit access.
    uint8_t operator[](uint32_t i) const { return static_cast<uint8_t>((bits[i >> 5] >> (i & 31)) & 1u); }
    void Set(uint32_t i, uint8_t value = 1) {
        if (value != 0) {
            bits[i >> 5] |= 1u << (i & 31);
        } else {
            bits[i >> 5] &= ~(1u << (i & 31));
        }
    }
    void Negate(uint32_t i) { bits[i >> 5] ^= 1u << (i & 31); }

    // Range operations cut the range at numBits; nothing happens when count
    // is 0 or start is at or beyond numBits.
    void SetRange(uint32_t start, uint32_t count, uint8_t value);
    void NegateRange(uint32_t start, uint32_t count);
    void SetAll(uint8_t value);
    void NegateAll();

    BitArray operator~() const;
    BitArray& operator&=(const BitArray& other);
    BitArray& operator|=(const BitArray& other);
    BitArray& operator^=(const BitArray& other);
    BitArray operator&(const BitArray& other) const;
    BitArray operator|(const BitArray& other) const;
    BitArray operator^(const BitArray& other) const;

    // Little-endian bit count, then the words.
    void SaveOn(FStream& stream) const;
    // Empties the array, then reads it back. A count whose words do not fit in
    // what the stream still holds throws kUnexpectedEOF before anything is
    // allocated. On any failure the array is left empty.
    void RestoreFrom(FStream& stream);

    // The storage words, (numBits + 31) / 32 of them; null when empty.
    const uint32_t* GetWords() const { return bits; }
    uint32_t NumWords() const { return static_cast<uint32_t>((static_cast<uint64_t>(numBits) + 31) / 32); }

  protected:
    uint32_t numBits;
    uint32_t* bits;
};
