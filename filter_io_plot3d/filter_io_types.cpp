// Typed value columns, arrays of them, ranges and the allocation list.
#include "filter_io_plot3d/filter_io_types.h"

#include "filter/filter_log.h"
#include "filter/filter_parallel.h"
#include "filter/filter_range.h"
#include "filter_io_plot3d/filter_io_file_reader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Holds file values in typed columns, hands them on as float, and keeps a separate global table of
// named allocations. A column gets an uninitialised buffer when it is appended to an array; once
// its values are filled in, the array can be copied out interleaved or scanned for ranges. Both
// paths branch on the type code, with direct loops for float and double and the column's getter
// for the integer types. The allocation table is filled in call order and searched by pointer when
// a block is freed; column buffers come from malloc directly and do not appear in it.
AllocationItem* allocationItemList = nullptr;
int allocationListLength = -1;
// Only grows: a freed item keeps its place, so the list's room bounds the tracked allocations made
// in total, not those alive at once.
int allocationIndex = 0;

namespace {

constexpr int kInitialComponents = 16;

// An allocation of `bytes` (at least one); ends the run when it fails.
void* allocate_or_die(int64_t bytes, int line)
{
    // malloc(0) may return null, so an empty request asks for one byte and null always means
    // failure. A negative size takes the same fatal path instead of turning into a huge size_t.
    void* block = bytes >= 0 ? std::malloc(static_cast<size_t>(bytes > 0 ? bytes : 1)) : nullptr;
    if (block == nullptr)
        filter_io_fatal("Memory allocation error, pointer is null at:", line, __FILE__);
    return block;
}

// Integer components are read back as their own values.
float get_int_value(const DataComponent* component, int64_t index)
{
    // A float holds integers exactly only up to 2^24 in magnitude; 16777217 comes back as
    // 16777216.
    return static_cast<float>(static_cast<const int*>(component->data)[index]);
}

float get_long_value(const DataComponent* component, int64_t index)
{
    // Indexes by the platform's long, so the stride in the type's row of dataTypes has to equal
    // sizeof(long).
    return static_cast<float>(static_cast<const long*>(component->data)[index]);
}

DataComponentGetter getter_of(int type)
{
    // The default serves float. DataComponent_create has already rejected codes outside 0 to 3, so
    // nothing else reaches it.
    switch (type) {
    case FILTER_IO_INT:
        return get_int_value;
    case FILTER_IO_LONG:
        return get_long_value;
    case FILTER_IO_DOUBLE:
        return varTypeDataComponent_getDoubleValue;
    default:
        return varTypeDataComponent_getFloatValue;
    }
}

// Tuples per piece of the interleaved copy: the piece's destination rows
// (at most a few hundred kilobytes) stay in cache while every component is
// written into them, so each destination line is fetched once.
constexpr int64_t kCopyPiece = 4096;

// Tuples [t0, t1) of `component` as float, `step` floats apart from `out`.
void copy_values(const DataComponent* component, float* out, int64_t step, int64_t t0, int64_t t1)
{
    // The type is tested once per call, which keeps the getter's indirect call out of the float
    // and double loops. The output index uses the absolute tuple number, so every piece passes the
    // same `out`.
    if (component->type == FILTER_IO_DOUBLE) {
        const double* in = component->double_data;
        for (int64_t t = t0; t < t1; t++)
            out[t * step] = static_cast<float>(in[t]);
    } else if (component->type == FILTER_IO_FLOAT) {
        const float* in = component->float_data;
        for (int64_t t = t0; t < t1; t++)
            out[t * step] = in[t];
    } else {
        for (int64_t t = t0; t < t1; t++)
            out[t * step] = component->get(component, t);
    }
}

// min and max of the first `tuples` values as floats, over the finite ones
// only (the empty range when there are none).
Range range_of(const DataComponent* component, int64_t tuples)
{
    FiniteRange r;
    if (component->type == FILTER_IO_DOUBLE) {
        finite_ranges(component->double_data, tuples, 1, 1, &r);
    } else if (component->type == FILTER_IO_FLOAT) {
        finite_ranges(component->float_data, tuples, 1, 1, &r);
    } else {
        // Integer columns are converted into a temporary float copy first, so their range is that
        // of the rounded floats a reader of the column would get.
        std::vector<float> values(static_cast<size_t>(tuples > 0 ? tuples : 0));
        for (int64_t t = 0; t < tuples; t++)
            values[static_cast<size_t>(t)] = component->get(component, t);
        finite_ranges(values.data(), tuples, 1, 1, &r);
    }
    // Zero tuples, or only NaN and infinite values, leave nothing counted; r.min and r.max are
    // used only when something was.
    if (r.count == 0)
        return Range{kEmptyRangeMin, kEmptyRangeMax};
    return Range{r.min, r.max};
}

// Items of the list that exist: none before it is created and after it is
// destroyed (the length keeps its value then).
int tracked_items(int count)
{
    // Callers pass either the length or the next free index. Both can be meaningless without a
    // table (the length starts at -1), so the pointer decides.
    return allocationItemList == nullptr ? 0 : count;
}

void release_item(AllocationItem* item, const char* file, int line)
{
    // Pointer and size stay in the item so that the freed listing can still print them.
    item->in_use = 0;
    item->freed_file = file;
    item->freed_line = line;
}

}  // namespace

DataArray DataArray_create(int64_t tuples)
{
    // The array is returned by value and copies share one table: only one of them may grow or
    // destruct it.
    DataArray array;
    array.components = 0;
    array.tuples = tuples;
    array.capacity = kInitialComponents;
    array.table = static_cast<DataComponent*>(
        allocate_or_die(int64_t(sizeof(DataComponent)) * kInitialComponents, __LINE__));
    return array;
}

DataComponent* DataArray_addComponent(DataArray* array, int type)
{
    // Room goes 16, 32, 64 and so on, so appending many components moves the table only a few
    // times.
    if (array->components >= array->capacity) {
        // Doubled in 64 bits: the count of components is an int.
        const int64_t capacity = std::min<int64_t>(int64_t(array->capacity) * 2, INT_MAX);
        // Holds only when the table is already at INT_MAX components and the cap leaves no room to
        // grow.
        if (capacity <= array->components)
            filter_io_fatal("Too many components in one data array at:", __LINE__, __FILE__);
        // Moves the component records only. Their value buffers stay where they are, so data
        // pointers taken earlier remain valid while component pointers do not.
        void* table = std::realloc(array->table, sizeof(DataComponent) * size_t(capacity));
        if (table == nullptr)
            filter_io_fatal("Memory allocation error, pointer is null at:", __LINE__, __FILE__);
        array->table = static_cast<DataComponent*>(table);
        array->capacity = int(capacity);
    }
    DataComponent* component = &array->table[array->components];
    DataComponent_create(component, array->tuples, type);
    array->components++;
    return component;
}

void DataArray_addComponents(DataArray* array, int type, int n)
{
    for (int i = 0; i < n; i++)
        DataArray_addComponent(array, type);
}

void DataArray_copyAsFloat(const DataArray* array, float* destination, int64_t before,
                           int64_t after)
{
    const int components = array->components;
    // With before 1, three components and after 2 a row is 6 floats; tuple 2 of component 1 lands
    // at 2 * 6 + 1 + 1 = 14.
    const int64_t step = before + components + after;
    const int64_t tuples = array->tuples;
    // Piece by piece, every component into the piece's rows; one parallel
    // region for the whole array when it is long.
    auto copy_piece = [=](int64_t t0, int64_t t1) {
        for (int c = 0; c < components; c++)
            copy_values(&array->table[c], destination + before + c, step, t0, t1);
    };
    // Rounded up, so a partial piece counts: 10000 tuples give 3 pieces, the last one covering
    // 8192 to 10000. Zero tuples give none.
    const int64_t pieces = (tuples + kCopyPiece - 1) / kCopyPiece;
    if (tuples > kParallelMin) {
#pragma omp parallel for schedule(static)
        // Pieces write disjoint rows of the destination and only read the columns, so the threads
        // need no synchronisation.
        for (int64_t p = 0; p < pieces; p++)
            copy_piece(p * kCopyPiece, p + 1 < pieces ? (p + 1) * kCopyPiece : tuples);
    } else {
        for (int64_t p = 0; p < pieces; p++)
            copy_piece(p * kCopyPiece, p + 1 < pieces ? (p + 1) * kCopyPiece : tuples);
    }
}

void DataArray_updateRange(DataArray* array)
{
    for (int c = 0; c < array->components; c++)
        DataComponent_getRange(&array->table[c]);
}

void varTypeDataArray_getComponentRanges(DataArray* array, float* minima, float* maxima,
                                         int64_t base)
{
    for (int c = 0; c < array->components; c++) {
        DataComponent* component = &array->table[c];
        // Scans the array's tuple count, not the component's own, so every component must still
        // hold its buffer. With base 4, component 2 fills minima[6] and maxima[6].
        const Range r = range_of(component, array->tuples);
        component->min = r.min;
        component->max = r.max;
        minima[base + c] = r.min;
        maxima[base + c] = r.max;
    }
}

void DataArray_destruct(DataArray* array)
{
    // A zeroed array, as DataSet_create makes them, has no table and nothing to free.
    if (array->table == nullptr)
        return;
    // Components already destructed one by one have null data and are passed over.
    for (int c = 0; c < array->components; c++)
        if (array->table[c].data != nullptr)
            DataComponent_destruct(&array->table[c]);
    std::free(array->table);
}

void DataArray_dump(const DataArray* array)
{
    for (int c = 0; c < array->components; c++) {
        const DataComponent* component = &array->table[c];
        std::printf("Dumping Matrix array: %i  (length:%ld)\n", c,
                    static_cast<long>(component->tuples));
        for (int64_t j = 0; j < component->tuples; j++) {
            if (j % 5 == 0)
                std::printf("%ld\t:", static_cast<long>(j));
            std::printf("%f\t", static_cast<double>(component->get(component, j)));
            if (j % 5 == 4)
                std::printf("\n");
        }
    }
}

DataComponent* DataComponent_create(DataComponent* component, int64_t tuples, int type)
{
    // Must come before the lookup below, which uses the type as an index into dataTypes.
    if (type < 0 || type > 3 || tuples < 0)
        filter_io_fatal("Unknown value type or negative count", __LINE__, __FILE__);
    const FilterIoDataType& t = dataTypes[type];
    component->size = t.size;
    component->stride = t.stride;
    component->width = t.width;
    std::memcpy(component->scan_format, t.scan_format, sizeof component->scan_format);
    std::memcpy(component->print_format, t.print_format, sizeof component->print_format);
    component->type = type;
    component->tuples = tuples;
    // Dividing tests the product without overflowing: at a stride of 8, more than INT64_MAX / 8
    // tuples are refused before the multiplication.
    if (tuples > INT64_MAX / t.stride)
        filter_io_fatal("Memory allocation error, pointer is null at:", __LINE__, __FILE__);
    component->data = allocate_or_die(tuples * t.stride, __LINE__);
    // Both typed pointers are set whatever the type is; only the one matching the type code may be
    // used to read values.
    component->float_data = static_cast<float*>(component->data);
    component->double_data = static_cast<double*>(component->data);
    component->min = 0.0f;
    component->max = 0.0f;
    component->get = getter_of(type);
    return component;
}

void* DataComponent_getPointerToTuple(const DataComponent* component, int64_t index)
{
    // The offset is in bytes, hence the char pointer: index 3 at stride 8 is 24 bytes in. The
    // index is not checked against the tuple count.
    return static_cast<char*>(component->data) + index * component->stride;
}

Range DataComponent_getRange(DataComponent* component)
{
    const Range r = range_of(component, component->tuples);
    component->min = r.min;
    component->max = r.max;
    return r;
}

void DataComponent_destruct(DataComponent* component)
{
    // Type, getter and the last range are kept; with the pointers cleared, a second call frees
    // null, which does nothing.
    std::free(component->data);
    component->tuples = 0;
    component->data = nullptr;
    component->float_data = nullptr;
    component->double_data = nullptr;
}

float varTypeDataComponent_getDoubleValue(const DataComponent* component, int64_t index)
{
    return static_cast<float>(component->double_data[index]);
}

float varTypeDataComponent_getFloatValue(const DataComponent* component, int64_t index)
{
    return component->float_data[index];
}

DataSet DataSet_create(int count)
{
    DataSet set;
    set.arrays = count;
    const int64_t n = count > 0 ? count : 0;
    set.table = static_cast<DataArray*>(allocate_or_die(int64_t(sizeof(DataArray)) * n, __LINE__));
    // A null table marks an array not yet created, which is how DataSet_destruct knows to skip it.
    std::memset(set.table, 0, sizeof(DataArray) * size_t(n));
    return set;
}

void DataSet_destruct(DataSet* set)
{
    for (int a = 0; a < set->arrays; a++) {
        DataArray* array = &set->table[a];
        if (array->table == nullptr)
            continue;
        DataArray_destruct(array);
        // DataArray_destruct leaves the pointer as it was, so it is cleared here.
        array->table = nullptr;
    }
    std::free(set->table);
    set->table = nullptr;
}

Range Range_copy(Range range)
{
    return range;
}

void Range_extend(Range* range, Range other)
{
    // Comparisons with NaN are false, so a NaN bound in `other` leaves `range` unchanged.
    if (other.max > range->max)
        range->max = other.max;
    if (other.min < range->min)
        range->min = other.min;
}

void allocationList_create(int n)
{
    // A count of zero or less still gives a non-null table with no items; every tracked allocation
    // then only warns.
    const int count = n > 0 ? n : 0;
    allocationItemList = static_cast<AllocationItem*>(
        allocate_or_die(int64_t(sizeof(AllocationItem)) * count, __LINE__));
    allocationListLength = count;
    for (int i = 0; i < count; i++) {
        AllocationItem& item = allocationItemList[i];
        item.pointer = nullptr;
        item.size = 0;
        item.in_use = 0;
        item.allocated_line = 0;
        item.freed_line = 0;
        item.allocated_file = "";
        item.freed_file = "";
        item.name = "--";
    }
}

void* allocationList_malloc(void* target, const char* name, int64_t size, const char* file,
                            int line)
{
    // `target` is the pointer the caller is about to overwrite; a non-null one would lose its
    // block. It is only tested here, so the caller has to store the returned pointer itself.
    if (target != nullptr) {
        filter_log(0, "\n:::MEMORY:::ERROR target not null  for ptr %s    ::: line: %i in %s \n",
                   name, line, file);
        filter_io_exit();
    }
    void* block = size >= 0 ? std::malloc(static_cast<size_t>(size > 0 ? size : 1)) : nullptr;
    if (block == nullptr) {
        filter_log(0,
                   "\n:::MEMORY:::ERROR Could not allocate %ld bytes for ptr %s    ::: line: %i "
                   "in %s \n",
                   static_cast<long>(size), name, line, file);
        filter_io_exit();
    }
    // Name and file are stored as pointers, not copied, so the strings must outlive the list;
    // string literals do.
    if (allocationIndex < tracked_items(allocationListLength)) {
        AllocationItem& item = allocationItemList[allocationIndex];
        item.pointer = block;
        item.size = size;
        item.in_use = 1;
        item.allocated_line = line;
        item.allocated_file = file;
        item.name = name;
        allocationIndex++;
    } else {
        filter_log(1, "\n:::MEMORY::WARNING allocation list to short (program execution, should "
                      "continue normally, but memory no longer tracked)\n");
    }
    std::fflush(stdout);
    return block;
}

void allocationList_free(void* block, const char* name, const char* file, int line)
{
    if (block == nullptr)
        return;
    bool found = false;
    // malloc may hand out an address again after it was freed, so several items can hold this
    // pointer. The search goes on past the first match to reach the one now in use.
    for (int i = 0; i < tracked_items(allocationListLength); i++) {
        if (allocationItemList[i].pointer == block) {
            release_item(&allocationItemList[i], file, line);
            found = true;
        }
    }
    // Expected for blocks allocated while the list was full or absent; they are still freed below.
    if (!found)
        filter_log(1, "\n:::MEMORY:::WARNING Free on non tracked item %32s at %p. \t :::(line: %i "
                      "in %s )\n",
                   name, block, line, file);
    std::free(block);
}

int allocationList_displayActive()
{
    int result = std::printf("\n#### Listing active allocations");
    for (int i = 0; i < tracked_items(allocationIndex) && i < allocationListLength; i++) {
        const AllocationItem& item = allocationItemList[i];
        if (item.in_use)
            result = std::printf("%4i, %p (%8ld bytes) '%24s' in-use:%i (allocated at: %s %i) \n",
                                 i, item.pointer, static_cast<long>(item.size), item.name, 1,
                                 item.allocated_file, item.allocated_line);
    }
    return result;
}

int allocationList_displayFreed()
{
    int result = std::printf("\n#### Listing freed allocations");
    for (int i = 0; i < tracked_items(allocationIndex) && i < allocationListLength; i++) {
        const AllocationItem& item = allocationItemList[i];
        // The pointer test leaves out items that were never filled, which are also not in use.
        if (!item.in_use && item.pointer != nullptr)
            result = std::printf("%4i, %p (%12ld bytes) '%27s' in-use:%i (allocated at: %s %i) "
                                 "\t (freed at: %s %i) \n",
                                 i, item.pointer, static_cast<long>(item.size), item.name, 0,
                                 item.allocated_file, item.allocated_line, item.freed_file,
                                 item.freed_line);
    }
    return result;
}

void allocationList_destruct()
{
    // Static because its address is stored in each item as the freeing file.
    static const char kDestructor[] = "Remaining allocation, freed by allocation list destructor";
    for (int i = 0; i < tracked_items(allocationIndex) && i < allocationListLength; i++) {
        AllocationItem& item = allocationItemList[i];
        // Each free clears in_use on every item with that pointer, so a later item with the same
        // address is not freed twice.
        if (item.in_use && item.pointer != nullptr)
            allocationList_free(item.pointer, item.name, kDestructor, -1);
    }
    std::free(allocationItemList);
    // From here on no items count as tracked: later allocations and frees still work but only
    // warn. Blocks released above are gone for any caller still holding them.
    allocationItemList = nullptr;
}
