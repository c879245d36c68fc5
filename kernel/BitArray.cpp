/*
 * Packs a resizable sequence of bits into 32-bit words, bit i living in word i >> 5 at position i
 * & 31. The bits of the last word beyond numBits have no defined value: whole-word operations such
 * as SetAll and NegateAll change them freely, so comparing, counting and growing mask them out
 * first. The range methods clip to the array, then treat a partial first word, whole middle words
 * and a partial last word separately. An array without words holds a null pointer, which the
 * methods check for or pass over by looping zero times.
 */
#include "kernel/BitArray.h"

#include <bit>
#include <cstring>
#include <utility>

#include "kernel/FStream.h"

// SaveOn and RestoreFrom move the words as raw memory, while the bit count is written byte by byte
// with the lowest first. Only on a little-endian machine do both follow the same byte order.
static_assert(std::endian::native == std::endian::little, "BitArray writes its words in memory order");

namespace {

// Rounds up in 64 bits, because adding 31 to a count near 2^32 would wrap to a tiny size. 33 bits
// give 64 / 32 = 2 words, 0 bits give 0.
uint32_t WordsFor(uint32_t numBits) {
    return static_cast<uint32_t>((static_cast<uint64_t>(numBits) + 31) / 32);
}

// The trailing parentheses zero the words; SetSize relies on this for the part it does not copy.
uint32_t* NewWords(uint32_t words) {
    return words > 0 ? new uint32_t[words]() : nullptr;
}

// Mask of the valid bits of the last word of an array of numBits bits.
uint32_t LastWordMask(uint32_t numBits) {
    // A remainder of 0 means the last word is full, not empty, so it needs all ones. 35 bits leave
    // a remainder of 3 and the mask 0b111.
    const uint32_t rest = numBits & 31;
    return rest == 0 ? ~0u : (1u << rest) - 1;
}

// Mask of bits from..to (inclusive) of one word.
uint32_t RangeMask(uint32_t from, uint32_t to) {
    // Shifting by 32 is undefined, hence the separate case for bit 31. From 4 to 7 gives 0xFF &
    // 0xFFFFFFF0 = 0xF0.
    const uint32_t high = to == 31 ? ~0u : (1u << (to + 1)) - 1;
    return high & (~0u << from);
}

}  // namespace

BitArray::BitArray(uint32_t size) : numBits(size), bits(NewWords(WordsFor(size))) {}

BitArray::BitArray(const BitArray& other) : numBits(other.numBits), bits(nullptr) {
    const uint32_t words = NumWords();
    if (words > 0) {
        bits = new uint32_t[words];
        memcpy(bits, other.bits, 4u * static_cast<size_t>(words));
    }
}

BitArray::BitArray(BitArray&& other) noexcept : numBits(other.numBits), bits(other.bits) {
    other.numBits = 0;
    other.bits = nullptr;
}

BitArray::~BitArray() {
    delete[] bits;
}

BitArray& BitArray::operator=(const BitArray& other) {
    if (this == &other) return *this;
    // The allocation happens in the copy, so if it throws, this array still has its old contents.
    BitArray copy(other);
    *this = std::move(copy);
    return *this;
}

BitArray& BitArray::operator=(BitArray&& other) noexcept {
    // Moving onto itself would otherwise free the very words it is about to take over.
    if (this != &other) {
        delete[] bits;
        numBits = other.numBits;
        bits = other.bits;
        other.numBits = 0;
        other.bits = nullptr;
    }
    return *this;
}

bool BitArray::operator==(const BitArray& other) const {
    if (this == &other) return true;
    if (numBits != other.numBits) return false;
    const uint32_t words = NumWords();
    if (words == 0) return true;
    for (uint32_t i = 0; i + 1 < words; ++i) {
        if (bits[i] != other.bits[i]) return false;
    }
    // Two equal arrays may differ in the undefined bits past numBits, so the last word is compared
    // under the mask.
    const uint32_t mask = LastWordMask(numBits);
    return ((bits[words - 1] ^ other.bits[words - 1]) & mask) == 0;
}

// The keep flag matters only when the word count changes; otherwise the buffer and its contents
// stay. Growing from 35 to 40 bits keeps 2 words and masks word 1 with 0b111, so that bits 35 to
// 39 read as 0. Shrinking leaves the cut-off bits in the last word.
void BitArray::SetSize(uint32_t size, uint8_t keep) {
    const uint32_t oldWords = NumWords();
    const uint32_t newWords = WordsFor(size);
    bool kept = true;
    if (newWords != oldWords) {
        uint32_t* fresh = NewWords(newWords);
        if (keep != 0 && oldWords > 0 && newWords > 0) {
            memcpy(fresh, bits, 4u * static_cast<size_t>(oldWords < newWords ? oldWords : newWords));
        } else {
            // The fresh words are all zero here, so there are no stale bits to clear.
            kept = false;
        }
        delete[] bits;
        bits = fresh;
    }
    // Clear the stale high bits of the old last word before they become valid.
    if (kept && size > numBits && (numBits & 31) != 0) bits[numBits >> 5] &= LastWordMask(numBits);
    numBits = size;
}

uint32_t BitArray::NumberSet() const {
    const uint32_t words = NumWords();
    if (words == 0) return 0;
    uint32_t total = 0;
    for (uint32_t i = 0; i + 1 < words; ++i) total += static_cast<uint32_t>(std::popcount(bits[i]));
    return total + static_cast<uint32_t>(std::popcount(bits[words - 1] & LastWordMask(numBits)));
}

uint32_t BitArray::NumberSetRange(uint32_t start, uint32_t count) const {
    if (start >= numBits || count == 0) return 0;
    // Comparing with the remaining length avoids the overflow of start + count. With 100 bits,
    // start 90 and count 20, count becomes 10 and last 99: bits 26 to 31 of word 2 and bits 0 to 3
    // of word 3.
    if (count > numBits - start) count = numBits - start;
    const uint32_t last = start + count - 1;
    const uint32_t first = start >> 5;
    const uint32_t lastWord = last >> 5;
    if (first == lastWord)
        return static_cast<uint32_t>(std::popcount(bits[first] & RangeMask(start & 31, last & 31)));
    uint32_t total = static_cast<uint32_t>(std::popcount(bits[first] & RangeMask(start & 31, 31)));
    for (uint32_t w = first + 1; w < lastWord; ++w) total += static_cast<uint32_t>(std::popcount(bits[w]));
    return total + static_cast<uint32_t>(std::popcount(bits[lastWord] & RangeMask(0, last & 31)));
}

void BitArray::SetRange(uint32_t start, uint32_t count, uint8_t value) {
    if (start >= numBits || count == 0) return;
    if (count > numBits - start) count = numBits - start;
    const uint32_t last = start + count - 1;
    const uint32_t first = start >> 5;
    const uint32_t lastWord = last >> 5;
    // Changes only the masked bits of word w, so neighbours outside the range survive.
    auto apply = [&](uint32_t w, uint32_t mask) {
        if (value != 0) {
            bits[w] |= mask;
        } else {
            bits[w] &= ~mask;
        }
    };
    if (first == lastWord) {
        apply(first, RangeMask(start & 31, last & 31));
        return;
    }
    apply(first, RangeMask(start & 31, 31));
    if (lastWord > first + 1)
        memset(bits + first + 1, value != 0 ? 0xFF : 0, 4u * static_cast<size_t>(lastWord - first - 1));
    apply(lastWord, RangeMask(0, last & 31));
}

void BitArray::NegateRange(uint32_t start, uint32_t count) {
    if (start >= numBits || count == 0) return;
    if (count > numBits - start) count = numBits - start;
    const uint32_t last = start + count - 1;
    const uint32_t first = start >> 5;
    const uint32_t lastWord = last >> 5;
    if (first == lastWord) {
        // XOR with ones flips the bits under the mask and leaves the others alone.
        bits[first] ^= RangeMask(start & 31, last & 31);
        return;
    }
    bits[first] ^= RangeMask(start & 31, 31);
    for (uint32_t w = first + 1; w < lastWord; ++w) bits[w] = ~bits[w];
    bits[lastWord] ^= RangeMask(0, last & 31);
}

void BitArray::SetAll(uint8_t value) {
    const uint32_t words = NumWords();
    if (words > 0) memset(bits, value != 0 ? 0xFF : 0, 4u * static_cast<size_t>(words));
}

void BitArray::NegateAll() {
    const uint32_t words = NumWords();
    for (uint32_t w = 0; w < words; ++w) bits[w] = ~bits[w];
}

BitArray BitArray::operator~() const {
    BitArray result(*this);
    result.NegateAll();
    return result;
}

BitArray& BitArray::operator&=(const BitArray& other) {
    const uint32_t words = NumWords();
    const uint32_t otherWords = other.NumWords();
    // Words that other does not have count as 0, which clears the tail of a longer array. The size
    // of this array never changes.
    for (uint32_t w = 0; w < words; ++w) bits[w] &= w < otherWords ? other.bits[w] : 0u;
    return *this;
}

BitArray& BitArray::operator|=(const BitArray& other) {
    // Only the words both arrays have are combined; a longer tail here stays as it is.
    const uint32_t words = NumWords() < other.NumWords() ? NumWords() : other.NumWords();
    for (uint32_t w = 0; w < words; ++w) bits[w] |= other.bits[w];
    return *this;
}

BitArray& BitArray::operator^=(const BitArray& other) {
    if (this == &other) {
        SetAll(0);
        return *this;
    }
    const uint32_t words = NumWords() < other.NumWords() ? NumWords() : other.NumWords();
    for (uint32_t w = 0; w < words; ++w) bits[w] ^= other.bits[w];
    return *this;
}

BitArray BitArray::operator&(const BitArray& other) const {
    BitArray result(*this);
    result &= other;
    return result;
}

BitArray BitArray::operator|(const BitArray& other) const {
    BitArray result(*this);
    result |= other;
    return result;
}

BitArray BitArray::operator^(const BitArray& other) const {
    BitArray result(*this);
    // The result is a separate object, so the self test inside ^= could not catch this case.
    if (&other == this) {
        result.SetAll(0);
    } else {
        result ^= other;
    }
    return result;
}

// Layout: the bit count in 4 bytes, then the words. An empty array writes the count alone, and
// RestoreFrom stops after it likewise.
void BitArray::SaveOn(FStream& stream) const {
    const uint8_t head[4] = {static_cast<uint8_t>(numBits), static_cast<uint8_t>(numBits >> 8),
                             static_cast<uint8_t>(numBits >> 16), static_cast<uint8_t>(numBits >> 24)};
    stream.WriteBlock(head, 4);
    if (numBits > 0) stream.WriteBlock(bits, GetMemUsage());
}

void BitArray::RestoreFrom(FStream& stream) {
    // Emptied before the first read, so an exception from the stream leaves a valid empty array.
    delete[] bits;
    bits = nullptr;
    numBits = 0;
    uint8_t head[4];
    stream.ReadBlock(head, 4);
    // The top byte is widened to unsigned first, since shifting it by 24 as an int could reach the
    // sign bit.
    const uint32_t count =
        head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<uint32_t>(head[3]) << 24);
    if (count == 0) return;
    const uint32_t words = WordsFor(count);
    // Checked before allocating: a damaged count could otherwise request up to 512 MB for data the
    // stream does not hold.
    const int64_t left = static_cast<int64_t>(stream.GetLength()) - stream.GetPos();
    if (static_cast<int64_t>(words) * 4 > left) throw FException(FException::kUnexpectedEOF);
    uint32_t* fresh = new uint32_t[words];
    try {
        stream.ReadBlock(fresh, 4u * words);
    } catch (...) {
        // The member does not own the buffer until the read has succeeded, so it must be freed
        // here.
        delete[] fresh;
        throw;
    }
    bits = fresh;
    numBits = count;
}
