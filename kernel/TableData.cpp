/*
 * Keeps equally sized elements in one heap block, with count slots in use out of alloc. Insert and
 * SetAlloc finish a new block before releasing the old one, so a failed allocation leaves the
 * table as it was. Free and Delete pass the affected run to freeFn while its bytes are still in
 * place. Copy and Detach make no callback, so what the items own remains the caller's concern.
 */
#include "kernel/TableData.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

// The field order is part of the plug-in interface.
static_assert(offsetof(TableData, context) == 0);
static_assert(offsetof(TableData, freeFn) == sizeof(void*));
static_assert(offsetof(TableData, compareFn) == 2 * sizeof(void*));
static_assert(offsetof(TableData, freeOnDestroy) == 3 * sizeof(void*));
static_assert(offsetof(TableData, elemSize) < offsetof(TableData, growBy));
static_assert(offsetof(TableData, growBy) < offsetof(TableData, count));
static_assert(offsetof(TableData, count) < offsetof(TableData, alloc));
static_assert(offsetof(TableData, alloc) < offsetof(TableData, data));

namespace {

void* AllocSlots(uint64_t numSlots, uint32_t elemSize) {
    if (numSlots == 0) return nullptr;
    return ::operator new(static_cast<size_t>(numSlots) * elemSize);
}

}  // namespace

TableData::TableData(uint32_t elemSize_, uint8_t freeOnDestroy_, uint32_t growBy_, void* context_,
                     TableFreeFn freeFn_, TableCompareFn compareFn_)
    : context(context_),
      freeFn(freeFn_),
      compareFn(compareFn_),
      freeOnDestroy(freeOnDestroy_),
      elemSize(elemSize_),
      growBy(growBy_),
      count(0),
      alloc(0),
      data(nullptr) {}

TableData::~TableData() {
    ::operator delete(data);
}

void TableData::Free(uint8_t freeItems) {
    if (freeItems != 0 && count > 0 && freeFn != nullptr) freeFn(context, count, data);
    ::operator delete(data);
    // Null makes a later delete of data a no-op. TypedTable relies on this: its destructor calls
    // Free again after a derived destructor has called FreeOnDestroy.
    data = nullptr;
    count = 0;
    alloc = 0;
}

void TableData::Copy(const TableData& other) {
    // Copying a table onto itself would release the very block it is about to read.
    if (&other == this) return;
    assert(other.elemSize == elemSize);
    // A table that still holds storage would leak it; release it (its items
    // are the caller's business, as before a plain Free(0)).
    ::operator delete(data);
    // Cleared before AllocSlots because that can throw; a stale pointer left here would be deleted
    // a second time by the destructor.
    data = nullptr;
    count = 0;
    alloc = 0;
    data = AllocSlots(other.alloc, elemSize);
    alloc = other.alloc;
    count = other.count;
    growBy = other.growBy;
    if (count == 0) return;
    if (elemSize == other.elemSize) {
        memcpy(data, other.data, static_cast<size_t>(count) * elemSize);
    } else {
        const uint32_t common = elemSize < other.elemSize ? elemSize : other.elemSize;
        for (uint32_t i = 0; i < count; ++i) {
            memset(Element(i), 0, elemSize);
            memcpy(Element(i), other.Element(i), common);
        }
    }
}

void TableData::SetAlloc(uint32_t numSlots) {
    // Elements in use are never cut off: with count 5, a request for 2 gives 5 slots. On an empty
    // table a request for 0 drops the storage.
    const uint32_t target = numSlots > count ? numSlots : count;
    if (target == alloc) return;
    void* block = AllocSlots(target, elemSize);
    if (count > 0) memcpy(block, data, static_cast<size_t>(count) * elemSize);
    ::operator delete(data);
    data = block;
    alloc = target;
}

void TableData::Insert(uint32_t index, uint32_t num, const void* elems) {
    if (num == 0) return;
    if (index > count) index = count;
    const uint64_t needed = static_cast<uint64_t>(count) + num;
    if (needed > UINT32_MAX) throw std::bad_alloc();
    const size_t es = elemSize;
    const size_t before = static_cast<size_t>(index) * es;
    // Byte sizes of the three parts. With count 4, index 1, num 2 and 8-byte elements, 8 bytes
    // stay in front, 24 move up and 16 are added.
    const size_t moved = static_cast<size_t>(count - index) * es;
    const size_t added = static_cast<size_t>(num) * es;
    auto* bytes = static_cast<char*>(data);

    if (needed > alloc) {
        // growBy is spare room on top of what is needed: 10 elements plus 3 new ones with growBy 8
        // give 21 slots.
        uint64_t capacity = needed + growBy;
        if (capacity > UINT32_MAX) capacity = UINT32_MAX;
        auto* block = static_cast<char*>(AllocSlots(capacity, elemSize));
        if (before > 0) memcpy(block, bytes, before);
        if (elems != nullptr) {
            // elems may point into the old block, which is released only after this copy.
            memcpy(block + before, elems, added);
        } else {
            memset(block + before, 0, added);
        }
        if (moved > 0) memcpy(block + before + added, bytes + before, moved);
        ::operator delete(data);
        data = block;
        alloc = static_cast<uint32_t>(capacity);
    } else {
        // The new elements may lie inside this table's own storage: take them
        // out before the move overwrites them.
        const auto* src = static_cast<const char*>(elems);
        char* saved = nullptr;
        if (src != nullptr && src < bytes + static_cast<size_t>(alloc) * es && src + added > bytes) {
            saved = static_cast<char*>(::operator new(added));
            memcpy(saved, src, added);
            src = saved;
        }
        if (moved > 0) memmove(bytes + before + added, bytes + before, moved);
        if (src != nullptr) {
            memcpy(bytes + before, src, added);
        } else {
            memset(bytes + before, 0, added);
        }
        ::operator delete(saved);
    }
    count += num;
}

void TableData::Delete(uint32_t index, uint32_t num, uint8_t freeItems) {
    if (index >= count || num == 0) return;
    // Compared by subtraction because index + num could wrap. With count 5, index 3 and num 10,
    // two elements are removed.
    if (num > count - index) num = count - index;
    if (freeItems != 0 && freeFn != nullptr) freeFn(context, num, Element(index));
    const size_t tail = static_cast<size_t>(count - index - num) * elemSize;
    if (tail > 0) memmove(Element(index), Element(index + num), tail);
    count -= num;
}

void TableData::Swap(uint32_t a, uint32_t b, void* temp) {
    if (a == b) return;
    memcpy(temp, Element(a), elemSize);
    memcpy(Element(a), Element(b), elemSize);
    memcpy(Element(b), temp, elemSize);
}

// Quicksort that recurses into the left part and loops on the right. For 3, 1, 2 the pivot 1 goes
// to the front (1, 3, 2), j falls back to lo, and the remaining pair 3, 2 is swapped directly.
void TableData::SortRange(uint32_t lo, uint32_t hi, void* temp) {
    for (;;) {
        if (lo >= hi) return;
        if (hi == lo + 1) {
            if (compareFn(context, Element(lo), Element(hi)) > 0) Swap(lo, hi, temp);
            return;
        }
        Swap(lo, lo + (hi - lo) / 2, temp);  // the pivot sits at lo
        uint32_t i = lo + 1;
        uint32_t j = hi;
        while (i <= j) {
            while (i <= j && compareFn(context, Element(i), Element(lo)) <= 0) ++i;
            if (i > j) break;
            while (j >= i && compareFn(context, Element(j), Element(lo)) >= 0) --j;
            if (i >= j) break;
            Swap(i, j, temp);
            --j;
            ++i;
        }
        // j now marks the last element not greater than the pivot, so this swap puts the pivot in
        // its final place.
        if (j != lo) Swap(lo, j, temp);
        // The test also keeps j - 1 from wrapping when j is 0.
        if (j > lo) SortRange(lo, j - 1, temp);
        if (j < hi && j + 1 < hi) {
            lo = j + 1;
        } else {
            return;
        }
    }
}

void TableData::Sort() {
    if (count < 2 || compareFn == nullptr) return;
    // One scratch element serves every Swap of the sort.
    std::unique_ptr<char[]> temp(new char[elemSize]);
    SortRange(0, count - 1, temp.get());
}

void* TableData::Detach() {
    if (data == nullptr) return nullptr;
    if (alloc > count) memset(Element(count), 0, static_cast<size_t>(alloc - count) * elemSize);
    void* block = data;
    data = nullptr;
    count = 0;
    alloc = 0;
    return block;
}
