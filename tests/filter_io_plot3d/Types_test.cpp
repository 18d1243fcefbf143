// Typed arrays (interleaved float copies, getters, ranges, growth past 16
// components) and the allocation list.
#include "filter_io_plot3d/filter_io_types.h"

#include "filter_io_plot3d/filter_io_file_reader.h"
#include "tests/filter/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using filtertest::ScratchTest;

// Fills component c, tuple t with 10 * c + t (+ 0.25 to show precision).
void fill(DataArray* array)
{
    // The components must already be added, since the loops run over the table as it stands. Every
    // type but double is written through float_data, so the helper suits float and double arrays
    // only. The quarter is exact in binary, so both types can be compared with equality later.
    for (int c = 0; c < array->components; c++) {
        DataComponent* component = &array->table[c];
        for (int64_t t = 0; t < array->tuples; t++) {
            const double v = 10.0 * c + double(t) + 0.25;
            if (component->type == FILTER_IO_DOUBLE)
                component->double_data[t] = v;
            else
                component->float_data[t] = float(v);
        }
    }
}

// With a gap of 1 before and 2 after the 2 components, a row takes 1 + 2 + 2 = 5 floats, so 2
// tuples need 10.
TEST(DataArray, CopyAsFloatLeavesTheGaps)
{
    for (int type : {FILTER_IO_FLOAT, FILTER_IO_DOUBLE}) {
        DataArray array = DataArray_create(2);
        DataArray_addComponents(&array, type, 2);
        ASSERT_EQ(array.components, 2);
        fill(&array);
        // The smallest value fill writes is 0.25, so a slot that still holds -1 was never written.
        std::vector<float> out(10, -1.0f);
        DataArray_copyAsFloat(&array, out.data(), 1, 2);
        // a0 b0 at 1, 2; a1 b1 at 6, 7; every other slot untouched.
        const std::vector<float> expected = {-1, 0.25f, 10.25f, -1, -1, -1, 1.25f, 11.25f, -1, -1};
        EXPECT_EQ(out, expected) << "type " << type;
        DataArray_destruct(&array);
    }
}

// A long array goes piece by piece over the threads: every row is whole,
// the last short piece included, and the gaps stay untouched.
TEST(DataArray, CopyAsFloatOfALongArray)
{
    // The count is odd, so pieces of any even length leave a shorter one at the end.
    const int64_t tuples = 300001;
    DataArray array = DataArray_create(tuples);
    // Double and float columns alternate, so each output row is gathered from both source types.
    DataArray_addComponent(&array, FILTER_IO_DOUBLE);
    DataArray_addComponent(&array, FILTER_IO_FLOAT);
    DataArray_addComponent(&array, FILTER_IO_DOUBLE);
    fill(&array);
    std::vector<float> out(size_t(tuples) * 5, -1.0f);
    DataArray_copyAsFloat(&array, out.data(), 1, 1);
    for (int64_t t = 0; t < tuples; t++) {
        // A row is gap, three values, gap. Tuple 2 takes slots 10 to 14: 10 and 14 stay -1, while
        // 11, 12 and 13 hold 2.25, 12.25 and 22.25.
        ASSERT_EQ(out[5 * t], -1.0f) << t;
        for (int c = 0; c < 3; c++)
            ASSERT_EQ(out[5 * t + 1 + c], float(10.0 * c + double(t) + 0.25)) << t << "," << c;
        ASSERT_EQ(out[5 * t + 4], -1.0f) << t;
    }
    DataArray_destruct(&array);
}

TEST(DataArray, GrowsPastSixteenComponents)
{
    DataArray array = DataArray_create(3);
    // The bulk call crosses 16 components in one go, and the single add after it must continue at
    // index 20.
    DataArray_addComponents(&array, FILTER_IO_DOUBLE, 20);
    DataComponent* last = DataArray_addComponent(&array, FILTER_IO_DOUBLE);
    ASSERT_EQ(array.components, 21);
    // The returned pointer has to lead into the table as it is after growth, because callers fill
    // the component through it.
    EXPECT_EQ(last, &array.table[20]);
    fill(&array);
    std::vector<float> out(3 * 21);
    // Without gaps the rows are packed, 21 floats each, which fills the 63 slots exactly.
    DataArray_copyAsFloat(&array, out.data(), 0, 0);
    for (int t = 0; t < 3; t++)
        for (int c = 0; c < 21; c++)
            ASSERT_EQ(out[t * 21 + c], float(10 * c + t + 0.25)) << t << "," << c;
    // Offset 4 plus 21 components makes 25 slots. Component 20 holds 200.25, 201.25 and 202.25, so
    // slot 24 gets the first as minimum and the last as maximum. DataArray_updateRange is not
    // called here, so the ranges must come out right without it.
    std::vector<float> lo(25, 0), hi(25, 0);
    varTypeDataArray_getComponentRanges(&array, lo.data(), hi.data(), 4);
    EXPECT_EQ(lo[4 + 20], 200.25f);
    EXPECT_EQ(hi[4 + 20], 202.25f);
    DataArray_destruct(&array);
}

TEST(DataArray, Ranges)
{
    struct Case { const char* name; std::vector<double> values; float min, max; };
    // The empty range is recognisable by its minimum lying above its maximum: the largest float
    // against the smallest positive normal one.
    const Case cases[] = {
        {"all equal", {3.5, 3.5, 3.5}, 3.5f, 3.5f},
        {"extremes inside", {0.5, -2, 7, 1}, -2, 7},
        {"one tuple", {-4}, -4, -4},
        {"a NaN after the first is passed over", {1, std::nan(""), -1, 2}, -1, 2},
        // Finite values only, wherever the others stand.
        {"a NaN first is passed over", {std::nan(""), 1, -1}, -1, 1},
        {"infinities are passed over", {HUGE_VAL, 2, -HUGE_VAL, 3}, 2, 3},
        {"a double beyond the float range is passed over", {1e300, -5, 4}, -5, 4},
        {"nothing finite: the empty range", {std::nan(""), HUGE_VAL}, 3.4028235e38f, 1.1754944e-38f},
    };
    for (const Case& c : cases) {
        DataArray array = DataArray_create(int64_t(c.values.size()));
        // This pointer is still used after the second add, so the table must not move while it
        // grows from one component to two.
        DataComponent* d = DataArray_addComponent(&array, FILTER_IO_DOUBLE);
        DataComponent* f = DataArray_addComponent(&array, FILTER_IO_FLOAT);
        for (size_t i = 0; i < c.values.size(); i++) {
            d->double_data[i] = c.values[i];
            f->float_data[i] = float(c.values[i]);
        }
        DataArray_updateRange(&array);
        // The minimum is taken from the double column and the maximum from the float column, so
        // each type's scan is checked here.
        EXPECT_EQ(array.table[0].min, c.min) << c.name;
        EXPECT_EQ(array.table[1].max, c.max) << c.name;
        // No case expects a 9, so slots 0 and 3 show that offset 1 with two components writes
        // slots 1 and 2 only.
        float lo[4] = {9, 9, 9, 9}, hi[4] = {9, 9, 9, 9};
        varTypeDataArray_getComponentRanges(&array, lo, hi, 1);
        EXPECT_EQ(std::vector<float>(lo, lo + 4), (std::vector<float>{9, c.min, c.min, 9})) << c.name;
        EXPECT_EQ(std::vector<float>(hi, hi + 4), (std::vector<float>{9, c.max, c.max, 9})) << c.name;
        const Range r = DataComponent_getRange(&array.table[1]);
        EXPECT_EQ(r.min, c.min) << c.name;
        EXPECT_EQ(r.max, c.max) << c.name;
        DataArray_destruct(&array);
    }
}

TEST(DataComponent, GettersAndTuplePointers)
{
    DataComponent d;
    DataComponent_create(&d, 2, FILTER_IO_DOUBLE);
    EXPECT_EQ(d.size, 8);
    // The getter is chosen by type at creation, so callers read any component as float through the
    // same pointer.
    EXPECT_EQ(d.get, varTypeDataComponent_getDoubleValue);
    d.double_data[0] = 1.0e300;  // plain conversion to float: not finite
    d.double_data[1] = -0.5;
    EXPECT_TRUE(std::isinf(d.get(&d, 0)));
    EXPECT_EQ(d.get(&d, 1), -0.5f);
    EXPECT_EQ(DataComponent_getPointerToTuple(&d, 1), static_cast<void*>(&d.double_data[1]));
    DataComponent_destruct(&d);
    // Destruction also clears the pointer and the count, so the struct does not keep a dangling
    // buffer.
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(d.tuples, 0);

    // Integer components give their own values.
    DataComponent i;
    DataComponent_create(&i, 1, FILTER_IO_INT);
    // The getter must convert the number; reading the same four bytes as a float would give a tiny
    // value instead of 12345.
    static_cast<int*>(i.data)[0] = 12345;
    EXPECT_EQ(i.get(&i, 0), 12345.0f);
    DataComponent_destruct(&i);
}

TEST(Range, Extend)
{
    Range r = Range_copy(Range{0, 1});
    // The result is the union: -2 lowers the minimum, while 0.5 lies below the present maximum of
    // 1 and leaves it.
    Range_extend(&r, Range{-2, 0.5f});
    EXPECT_EQ(r.min, -2);
    EXPECT_EQ(r.max, 1);
}

TEST(DataSet, CreateAndDestruct)
{
    DataSet set = DataSet_create(2);
    // Only entry 1 is filled, so destruction must also cope with entry 0 as DataSet_create left
    // it. The set owns the array from here on, and the test does not destruct it separately.
    set.table[1] = DataArray_create(4);
    DataArray_addComponents(&set.table[1], FILTER_IO_FLOAT, 3);
    DataSet_destruct(&set);  // the sanitizer build catches what is left
    EXPECT_EQ(set.table, nullptr);
}

class AllocationList : public ScratchTest {};

TEST_F(AllocationList, TracksFreesAndWarns)
{
    // The index is global and may hold another test's count, so it is reset before the list is
    // made.
    allocationIndex = 0;
    allocationList_create(2);
    EXPECT_EQ(allocationListLength, 2);
    void* a = allocationList_malloc(nullptr, "first", 16, "here.cpp", 10);
    void* b = allocationList_malloc(nullptr, "second", 32, "here.cpp", 11);
    void* c = allocationList_malloc(nullptr, "third", 8, "here.cpp", 12);
    // A full list costs only the tracking: the third block is still handed out, with a warning,
    // and the index stays at 2.
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(logText().find(":::MEMORY::WARNING allocation list to short"), std::string::npos);
    EXPECT_EQ(allocationIndex, 2);

    allocationList_free(a, "first", "there.cpp", 20);
    // Freeing marks the entry and keeps it in place, which lets the freed items be listed later
    // with the place of their release.
    EXPECT_EQ(allocationItemList[0].in_use, 0);
    EXPECT_EQ(allocationItemList[0].freed_line, 20);

    testing::internal::CaptureStdout();
    allocationList_displayActive();
    allocationList_displayFreed();
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_NE(shown.find("'                  second' in-use:1 (allocated at: here.cpp 11)"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("(freed at: there.cpp 20)"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("third"), std::string::npos) << shown;

    // An untracked block is still freed (the sanitizer build checks that).
    allocationList_free(c, "third", "there.cpp", 21);
    EXPECT_NE(logText().find(":::MEMORY:::WARNING Free on non tracked item"), std::string::npos);

    // The destructor frees "second", which was still in use, as a tracked item.
    const std::string before = logText();
    allocationList_destruct();
    // An unchanged log shows that no warning about an untracked item was raised.
    EXPECT_EQ(logText(), before);
    EXPECT_EQ(allocationItemList, nullptr);
    // The list is gone: a later allocation is no longer recorded.
    void* d = allocationList_malloc(nullptr, "late", 4, "here.cpp", 30);
    allocationList_free(d, "late", "here.cpp", 31);
}

// Failures of the list and of component buffers end the run with status 1.
TEST_F(AllocationList, FailuresAreFatal)
{
    allocationIndex = 0;
    allocationList_create(1);
    int dummy = 0;
    // The first argument is the pointer about to be overwritten; one that is not null would lose
    // its old block, so it is refused. The call runs in a child process, which leaves this
    // process's list empty for the next case.
    EXPECT_EXIT(allocationList_malloc(&dummy, "busy", 4, "here.cpp", 5),
                testing::ExitedWithCode(1), "");
    EXPECT_NE(errText().find(":::MEMORY:::ERROR target not null  for ptr busy    ::: line: 5 in "
                             "here.cpp"),
              std::string::npos);
    EXPECT_EXIT(allocationList_malloc(nullptr, "huge", int64_t(1) << 62, "here.cpp", 6),
                testing::ExitedWithCode(1), "");
    EXPECT_NE(errText().find(":::MEMORY:::ERROR Could not allocate 4611686018427387904 bytes for "
                             "ptr huge"),
              std::string::npos);
    allocationList_destruct();

    // The buffer would need 2^61 * 8 = 2^64 bytes, one more than 64 bits can count. A wrapped size
    // would be 0, so the add must end the run rather than return a component with too little
    // memory.
    DataArray array = DataArray_create(int64_t(1) << 61);
    EXPECT_EXIT(DataArray_addComponent(&array, FILTER_IO_DOUBLE), testing::ExitedWithCode(1), "");
    EXPECT_NE(errText().find("Memory allocation error, pointer is null at:. !!## | Aborting"),
              std::string::npos);
    // The failed add happened in the child, so this array still has no components.
    DataArray_destruct(&array);
}

}  // namespace
