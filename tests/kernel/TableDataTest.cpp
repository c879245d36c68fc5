/*
 * Checks a growable array of raw, fixed-size elements and the typed wrapper built on it. The raw
 * table reaches its owner through a context pointer and two callbacks, one to release a run of
 * elements and one to compare two. The tests pass a recorder as context to see which runs are
 * released and when. The typed tests override virtual methods instead and follow a shared counter
 * of live items through deletion, destruction and moves.
 */
#include "kernel/TableData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct FreeCall {
    uint32_t count;
    // Kept only to compare addresses; the slot may be gone or reused by the time a test looks at
    // it.
    void* first;
};

struct Recorder {
    std::vector<FreeCall> calls;
};

// Only notes the call. The ints own nothing, so there is nothing to release.
void RecordFree(void* context, uint32_t count, void* first) {
    static_cast<Recorder*>(context)->calls.push_back({count, first});
}

// Compares instead of subtracting, so values far apart cannot overflow and flip the sign.
int CompareInts(void*, const void* a, const void* b) {
    const int x = *static_cast<const int*>(a);
    const int y = *static_cast<const int*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Copies count elements and leaves out spare capacity. An empty table has null data and gives an
// empty vector.
std::vector<int> Contents(const TableData& t) {
    const int* p = static_cast<const int*>(t.data);
    return std::vector<int>(p, p + t.count);
}

TableData IntTable(Recorder* rec, uint32_t growBy = 8) {
    return TableData(4, 1, growBy, rec, &RecordFree, &CompareInts);
}

// Appends one element at a time by inserting at the current count, so the table may grow several
// times on the way.
void Fill(TableData& t, std::initializer_list<int> values) {
    for (int v : values) t.Insert(t.count, 1, &v);
}

// Counts live items so that FreeItems coverage is visible.
struct Tracked {
    // Points to a counter owned by the test, which must outlive each table holding the item.
    int* live;
};

class TrackedTable : public TypedTable<Tracked> {
  public:
    explicit TrackedTable(uint8_t freeOnDestroy = 1) : TypedTable<Tracked>(8, freeOnDestroy) {}
    // Declaring the destructor suppresses the implicit moves, so they are asked for explicitly.
    TrackedTable(TrackedTable&&) = default;
    TrackedTable& operator=(TrackedTable&&) = default;
    // Has to be called here: once the base destructor runs, virtual calls no longer reach this
    // class's FreeItems and the counter would not change.
    ~TrackedTable() override { FreeOnDestroy(); }
    void FreeItems(uint32_t count, Tracked* first) override {
        for (uint32_t i = 0; i < count; ++i) --*first[i].live;
    }
};

class SortedInts : public TypedTable<int> {
  public:
    // Subtraction is enough for the small values used here; operands far apart would overflow.
    int CompareItems(const int* a, const int* b) override { return *a - *b; }
};

}  // namespace

TEST(TableData, ConstructionStoresSettingsAndAllocatesNothing) {
    Recorder rec;
    TableData t(24, 1, 64, &rec, &RecordFree, &CompareInts);
    EXPECT_EQ(t.context, &rec);
    EXPECT_EQ(t.elemSize, 24u);
    EXPECT_EQ(t.growBy, 64u);
    EXPECT_EQ(t.freeOnDestroy, 1u);
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(t.alloc, 0u);
    EXPECT_EQ(t.data, nullptr);
    EXPECT_EQ(t.Detach(), nullptr);
}

TEST(TableData, InsertGrowsByCountPlusGrowByPlusInserted) {
    Recorder rec;
    TableData t = IntTable(&rec);
    Fill(t, {1, 2, 3});
    // Trims the capacity to the count, so that the next insertion is forced to grow.
    t.SetAlloc(3);
    ASSERT_EQ(t.alloc, 3u);
    t.Insert(1000, 2, nullptr);  // beyond the end: appended, zero-filled
    // Three elements, growBy 8 and two inserted elements make 13.
    EXPECT_EQ(t.alloc, 13u);
    EXPECT_EQ(Contents(t), (std::vector<int>{1, 2, 3, 0, 0}));

    const int mid[] = {7, 8};
    t.Insert(1, 2, mid);  // fits: moved in place
    EXPECT_EQ(t.alloc, 13u);
    EXPECT_EQ(Contents(t), (std::vector<int>{1, 7, 8, 2, 3, 0, 0}));

    t.Insert(0, 0, mid);
    EXPECT_EQ(t.count, 7u);
}

TEST(TableData, InsertFromItsOwnStorage) {
    Recorder rec;
    // The larger growBy leaves room after filling, so the first insertion below happens without a
    // new block.
    TableData t = IntTable(&rec, 16);
    Fill(t, {1, 2, 3, 4});
    // In place: the source run moves while it is being inserted.
    t.Insert(0, 2, t.Element(1));
    // Making room turns the slots into 1 2 1 2 3 4. Reading the source at its old address would
    // then give 2, 1 where 2, 3 is expected.
    EXPECT_EQ(Contents(t), (std::vector<int>{2, 3, 1, 2, 3, 4}));
    // With growth: the old block is the source.
    t.SetAlloc(t.count);
    // The table is full now, so the elements move to a new block and the source pointer refers to
    // the old one. That block must stay alive until the run is copied.
    t.Insert(3, 3, t.Element(0));
    EXPECT_EQ(Contents(t), (std::vector<int>{2, 3, 1, 2, 3, 1, 2, 3, 4}));
}

TEST(TableData, DeleteClampsAndFreesTheRemovedRunOnce) {
    Recorder rec;
    TableData t = IntTable(&rec);
    Fill(t, {10, 11, 12, 13});
    void* element1 = t.Element(1);
    const uint32_t capacity = t.alloc;
    // Only three elements follow index 1, so the count of 10 is cut to 3. The callback gets the
    // run in one call, not one call per element.
    t.Delete(1, 10, 1);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].count, 3u);
    EXPECT_EQ(rec.calls[0].first, element1);
    EXPECT_EQ(Contents(t), (std::vector<int>{10}));
    EXPECT_EQ(t.alloc, capacity);

    Fill(t, {20, 30});
    t.Delete(3, 1, 1);  // at the end: nothing
    t.Delete(0, 1, 0);  // no free call without the flag
    EXPECT_EQ(Contents(t), (std::vector<int>{20, 30}));
    EXPECT_EQ(rec.calls.size(), 1u);
}

TEST(TableData, FreeCallsTheCallbackOnlyWhenAskedAndNotEmpty) {
    Recorder rec;
    TableData t = IntTable(&rec);
    t.Free(1);
    EXPECT_TRUE(rec.calls.empty());
    Fill(t, {1, 2});
    // Taken beforehand because Free resets the data pointer.
    void* first = t.data;
    t.Free(1);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].count, 2u);
    EXPECT_EQ(rec.calls[0].first, first);
    EXPECT_EQ(t.data, nullptr);
    EXPECT_EQ(t.alloc, 0u);
    Fill(t, {3});
    t.Free(0);
    EXPECT_EQ(rec.calls.size(), 1u);
}

TEST(TableData, SetAllocKeepsElementsAndNeverDropsBelowCount) {
    Recorder rec;
    TableData t = IntTable(&rec);
    Fill(t, {1, 2, 3});
    t.SetAlloc(100);
    EXPECT_EQ(t.alloc, 100u);
    // A request below the count is raised to the count, so shrinking cannot lose elements.
    t.SetAlloc(1);
    EXPECT_EQ(t.alloc, 3u);
    EXPECT_EQ(Contents(t), (std::vector<int>{1, 2, 3}));
    t.Delete(0, 3, 0);
    // Only once the table is empty does a capacity of 0 release the block.
    t.SetAlloc(0);
    EXPECT_EQ(t.data, nullptr);
}

TEST(TableData, CopyTakesCountAllocAndGrowByButKeepsOwnCallbacks) {
    Recorder a;
    Recorder b;
    TableData src = IntTable(&a, 64);
    Fill(src, {5, 6});
    // Differs from the source in growBy, context and comparison, to show which of them Copy
    // replaces.
    TableData dst(4, 0, 8, &b, &RecordFree, nullptr);
    dst.Copy(src);
    EXPECT_EQ(dst.count, 2u);
    EXPECT_EQ(dst.alloc, src.alloc);
    EXPECT_EQ(dst.growBy, 64u);
    EXPECT_EQ(dst.context, &b);
    EXPECT_EQ(dst.compareFn, nullptr);
    EXPECT_NE(dst.data, src.data);
    EXPECT_EQ(Contents(dst), (std::vector<int>{5, 6}));

    TableData emptySrc = IntTable(&a);
    TableData emptyDst = IntTable(&b);
    emptyDst.Copy(emptySrc);
    EXPECT_EQ(emptyDst.data, nullptr);
}

TEST(TableData, DetachZeroesSpareSlotsAndEmptiesTheTable) {
    Recorder rec;
    TableData t = IntTable(&rec);
    Fill(t, {1, 2});
    t.SetAlloc(10);
    const int trash = -1;
    t.Insert(2, 1, &trash);
    t.Delete(2, 1, 0);  // leaves a stale value in slot 2
    // Ownership passes to the caller, who has to release the block with the global operator
    // delete, as done at the end.
    auto* block = static_cast<int*>(t.Detach());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 2);
    for (int i = 2; i < 10; ++i) EXPECT_EQ(block[i], 0) << i;
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(t.alloc, 0u);
    EXPECT_EQ(t.data, nullptr);
    ::operator delete(block);
}

TEST(TableData, SortOrdersEveryInputLikeAReferenceSort) {
    // The fixed seed repeats the same inputs on each run, so a failure can be reproduced from the
    // printed n and range.
    std::mt19937 rng(7);
    Recorder rec;
    for (uint32_t n = 0; n < 70; ++n) {
        for (int range : {3, 1000}) {  // many duplicates, and few
            std::vector<int> values(n);
            for (int& v : values) v = static_cast<int>(rng() % range);
            TableData t = IntTable(&rec);
            if (n > 0) t.Insert(0, n, values.data());
            t.Sort();
            std::sort(values.begin(), values.end());
            EXPECT_EQ(Contents(t), values) << "n=" << n << " range=" << range;
            t.Free(0);
        }
    }
    // Already sorted and reversed inputs.
    for (bool reversed : {false, true}) {
        // Ordered inputs are the classic worst case for a quicksort with a naive choice of pivot.
        std::vector<int> values(500);
        for (int i = 0; i < 500; ++i) values[i] = reversed ? 500 - i : i;
        TableData t = IntTable(&rec);
        t.Insert(0, 500, values.data());
        t.Sort();
        std::sort(values.begin(), values.end());
        EXPECT_EQ(Contents(t), values);
        t.Free(0);
    }
}

TEST(TypedTable, DefaultCompareKeepsTheSetOfElements) {
    TypedTable<int> t;
    const int values[] = {5, 3, 9, 3, 1, 7};
    t.Append(values, 6);
    t.Sort();
    // Without an override of CompareItems no particular order is promised. Both sides are sorted
    // first, so the check is only that no element is lost or doubled.
    std::vector<int> after(t.begin(), t.end());
    std::vector<int> before(values, values + 6);
    std::sort(after.begin(), after.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(after, before);

    SortedInts s;
    s.Append(values, 6);
    s.Sort();
    EXPECT_EQ(std::vector<int>(s.begin(), s.end()), (std::vector<int>{1, 3, 3, 5, 7, 9}));
}

TEST(TypedTable, ReleasesItemsThroughFreeItems) {
    int live = 0;
    {
        TrackedTable t;
        // Appending does not touch the counter, so the loop raises it alongside.
        for (int i = 0; i < 5; ++i, ++live) t.Append(Tracked{&live});
        t.Delete(1, 2);
        EXPECT_EQ(live, 3);
        // From here the counter is one higher than the number of elements: 3 against 2. The
        // destructor therefore ends at 1 and not 0.
        t.Delete(0, 1, 0);  // removed without release
        EXPECT_EQ(live, 3);
    }
    EXPECT_EQ(live, 1);  // the destructor freed the remaining two

    live = 2;
    {
        TrackedTable keep(0);
        keep.Append(Tracked{&live});
        keep.Append(Tracked{&live});
    }
    EXPECT_EQ(live, 2);  // freeOnDestroy clear
}

TEST(TypedTable, MoveHandsOverStorageAndCallbacksFollowTheNewOwner) {
    int live = 0;
    TrackedTable a;
    a.Append(Tracked{&live});
    a.Append(Tracked{&live});
    live = 2;
    TrackedTable b(std::move(a));
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(b.Count(), 2u);
    // The callbacks find their object through the context. Had it stayed at the old address,
    // releases would run on the moved-from table.
    EXPECT_EQ(b.Table().context, &b);
    b.Delete(0, 1);
    EXPECT_EQ(live, 1);
    TrackedTable c;
    c = std::move(b);
    EXPECT_EQ(c.Count(), 1u);
    // The storage has moved twice by now and still releases its one remaining item through the
    // last owner.
    c.Free();
    EXPECT_EQ(live, 0);
}
