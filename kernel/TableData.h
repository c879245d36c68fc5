#pragma once

// Growable array of fixed-size elements: the container of every list in the
// system, shared with the plug-ins.
//
// Elements are plain bytes to TableData: they are moved with byte copies and
// no constructor or destructor runs on them. Whatever an element owns is
// released only through the free callback. There is no bounds check; an
// element address is valid only until the next Insert, SetAlloc or Free.

#include <cstdint>
#include <utility>

#include "kernel/OVExport.h"

// Releases what a run of count consecutive elements owns (never the storage).
using TableFreeFn = void (*)(void* context, uint32_t count, void* first);
// Orders two elements: negative, zero or positive.
using TableCompareFn = int (*)(void* context, const void* a, const void* b);

class OV_API TableData {
  public:
    TableData(uint32_t elemSize, uint8_t freeOnDestroy, uint32_t growBy, void* context, TableFreeFn freeFn,
              TableCompareFn compareFn);
    // Releases the storage only; the owner decides whether items are freed.
    ~TableData();

    TableData(const TableData&) = delete;
    TableData& operator=(const TableData&) = delete;

    // Calls the free callback once for all elements when freeItems is set and
    // the table is not empty, then releases the storage.
    void Free(uint8_t freeItems);

    // Takes count, alloc and growBy from other and copies its elements byte
    // for byte. The table must hold no storage beforehand.
    void Copy(const TableData& other);

    // Sets the capacity to the larger of numSlots and count.
    void SetAlloc(uint32_t numSlots);

    // Inserts num elements before index (an index beyond count appends),
    // copied from elems or zero-filled when elems is null. When the storage
    // is full the new capacity is count + growBy + num.
    void Insert(uint32_t index, uint32_t num, const void* elems);

    // Removes up to num elements from index on, first passing the removed run
    // to the free callback when freeItems is set. Capacity stays.
    void Delete(uint32_t index, uint32_t num, uint8_t freeItems);

    // Unstable in-place quicksort with the compare callback.
    void Sort();

    // Zero-fills the spare slots and hands the storage to the caller, who
    // releases it with ::operator delete(block); the table is left empty.
    // Null for a table without storage.
    void* Detach();

    void* Element(uint32_t i) const {
        return static_cast<char*>(data) + static_cast<uintptr_t>(i) * elemSize;
    }

    void* context;
    TableFreeFn freeFn;
    TableCompareFn compareFn;
    uint8_t freeOnDestroy;
    uint32_t elemSize;
    uint32_t growBy;
    uint32_t count;
    uint32_t alloc;
    void* data;

  private:
    void SortRange(uint32_t lo, uint32_t hi, void* temp);
    void Swap(uint32_t a, uint32_t b, void* temp);
};

// The typed wrapper that all code uses. Its virtual table starts with
// FreeItems (slot 0) and CompareItems (slot 1), then the destructor. Derived
// tables override FreeItems to delete what their items own, and CompareItems
// to make Sort meaningful.
// T is moved as bytes: it must be safe to relocate with memcpy.
//
// A derived table that overrides FreeItems calls FreeOnDestroy() in its own
// destructor: once the base destructor runs, the override is gone and only
// the default (which releases nothing) would be called.
//
//   class MeshTable : public TypedTable<TriMesh*> {
//   public:
//       ~MeshTable() override { FreeOnDestroy(); }
//       void FreeItems(uint32_t n, TriMesh** first) override { for (...) delete first[i]; }
//   };
template <class T>
class TypedTable {
  public:
    // Slot 0: release what a run of items owns. The default does nothing.
    virtual void FreeItems(uint32_t count, T* first) {
        (void)count;
        (void)first;
    }
    // Slot 1: order two items. The default treats all items as equal.
    virtual int CompareItems(const T* a, const T* b) {
        (void)a;
        (void)b;
        return 0;
    }

    explicit TypedTable(uint32_t growBy = 8, uint8_t freeOnDestroy = 1)
        : table(sizeof(T), freeOnDestroy, growBy, this, &FreeTrampoline, &CompareTrampoline) {}

    virtual ~TypedTable() { table.Free(table.freeOnDestroy); }

    // Moving takes over the storage; the source is left empty.
    TypedTable(TypedTable&& other) noexcept : TypedTable(other.table.growBy, other.table.freeOnDestroy) {
        Steal(other);
    }
    TypedTable& operator=(TypedTable&& other) noexcept {
        if (this != &other) {
            table.Free(table.freeOnDestroy);
            table.growBy = other.table.growBy;
            Steal(other);
        }
        return *this;
    }
    TypedTable(const TypedTable&) = delete;
    TypedTable& operator=(const TypedTable&) = delete;

    uint32_t Count() const { return table.count; }
    uint32_t Alloc() const { return table.alloc; }
    bool IsEmpty() const { return table.count == 0; }

    T& operator[](uint32_t i) { return static_cast<T*>(table.data)[i]; }
    const T& operator[](uint32_t i) const { return static_cast<const T*>(table.data)[i]; }
    T* Data() { return static_cast<T*>(table.data); }
    const T* Data() const { return static_cast<const T*>(table.data); }
    T* begin() { return Data(); }
    T* end() { return Data() + table.count; }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + table.count; }

    void Append(const T& item) { table.Insert(table.count, 1, &item); }
    void Append(const T* items, uint32_t num) { table.Insert(table.count, num, items); }
    void Insert(uint32_t index, uint32_t num, const T* items) { table.Insert(index, num, items); }
    void Delete(uint32_t index, uint32_t num, uint8_t freeItems = 1) { table.Delete(index, num, freeItems); }
    void Free(uint8_t freeItems = 1) { table.Free(freeItems); }
    void SetAlloc(uint32_t numSlots) { table.SetAlloc(numSlots); }
    void Sort() { table.Sort(); }
    // The caller owns the returned block and releases it with ::operator delete.
    T* Detach() { return static_cast<T*>(table.Detach()); }
    // Byte copy of other's items; this table must be empty and hold no storage.
    void Copy(const TypedTable& other) { table.Copy(other.table); }

    TableData& Table() { return table; }
    const TableData& Table() const { return table; }

  protected:
    // Frees the items (when freeOnDestroy is set) and the storage.
    void FreeOnDestroy() { table.Free(table.freeOnDestroy); }

    TableData table;

  private:
    static void FreeTrampoline(void* context, uint32_t count, void* first) {
        static_cast<TypedTable*>(context)->FreeItems(count, static_cast<T*>(first));
    }
    static int CompareTrampoline(void* context, const void* a, const void* b) {
        return static_cast<TypedTable*>(context)->CompareItems(static_cast<const T*>(a),
                                                               static_cast<const T*>(b));
    }
    void Steal(TypedTable& other) {
        table.count = std::exchange(other.table.count, 0);
        table.alloc = std::exchange(other.table.alloc, 0);
        table.data = std::exchange(other.table.data, nullptr);
    }
};
