// The PLOT3D reader's in-memory arrays: typed value columns (components)
// grouped into arrays of equal length, read in the file's precision and
// handed to the filter's model as float; float ranges; and the allocation
// list, a global table that records named allocations and reports leaks.
#ifndef DRAVO_FILTER_IO_TYPES_H
#define DRAVO_FILTER_IO_TYPES_H

#include <cstdint>

struct DataComponent;

/// Value of tuple `index` of a component as float.
typedef float (*DataComponentGetter)(const DataComponent* component, int64_t index);

/// One typed column of values: one value per tuple.
struct DataComponent {
    int size;              ///< bytes per value (row of `dataTypes`)
    int stride;            ///< bytes between consecutive tuples
    int width;             ///< 8; nothing reads it
    char scan_format[4];
    char print_format[8];
    int type;              ///< type code: 0 int, 1 long, 2 float, 3 double
    int64_t tuples;        ///< number of values
    void* data;            ///< tuples * stride bytes, or null
    float* float_data;     ///< the same buffer
    double* double_data;   ///< the same buffer
    float min;             ///< valid after a range operation
    float max;
    DataComponentGetter get;
};

/// Components of equal length. The table starts with room for 16
/// components and grows when more are added; growing moves it, so component
/// pointers taken before the 17th is added are then stale.
struct DataArray {
    int components;        ///< number of components
    int64_t tuples;        ///< tuples of every component
    DataComponent* table;  ///< the components by index
    int capacity;          ///< components the table has room for
};

/// A group of arrays; no reader creates one.
struct DataSet {
    int arrays;
    DataArray* table;
};

/// A float minimum and maximum.
struct Range {
    float min;
    float max;
};

/// One entry of the allocation list.
struct AllocationItem {
    void* pointer;
    int64_t size;
    int allocated_line;
    int freed_line;
    const char* allocated_file;
    const char* freed_file;
    const char* name;
    signed char in_use;
};

extern AllocationItem* allocationItemList;
extern int allocationListLength;  ///< -1 until the list is created
extern int allocationIndex;       ///< next free item

// Components and arrays. Buffers and tables that cannot be allocated end
// the run with the fatal report "Memory allocation error, pointer is null
// at:".

/// An array of `tuples` tuples without components, its table for 16.
DataArray DataArray_create(int64_t tuples);
/// Appends a component of `type` with a buffer for the array's tuples;
/// returns it (valid until the table grows).
DataComponent* DataArray_addComponent(DataArray* array, int type);
/// Appends `n` components of `type` (none when n <= 0).
void DataArray_addComponents(DataArray* array, int type, int n);
/// Writes tuple t, component c as float to destination[t * (before +
/// components + after) + before + c]; the gaps are not written.
void DataArray_copyAsFloat(const DataArray* array, float* destination, int64_t before,
                           int64_t after);
/// Sets min and max of every component over its own tuples.
void DataArray_updateRange(DataArray* array);
/// Writes component c's range, over the array's tuples, to minima[base + c]
/// and maxima[base + c].
void varTypeDataArray_getComponentRanges(DataArray* array, float* minima, float* maxima,
                                         int64_t base);
/// Frees every component buffer (pointers cleared, tuples 0) and the table;
/// the array's count and table pointer are left stale.
void DataArray_destruct(DataArray* array);
/// Prints every component's values on standard output, five a line.
void DataArray_dump(const DataArray* array);

/// Fills `component` for `tuples` values of `type`, with a new buffer;
/// returns it.
DataComponent* DataComponent_create(DataComponent* component, int64_t tuples, int type);
/// Address of tuple `index`.
void* DataComponent_getPointerToTuple(const DataComponent* component, int64_t index);
/// Computes, stores and returns the component's range over its tuples.
Range DataComponent_getRange(DataComponent* component);
/// Frees the buffer, clears the pointers and sets tuples to 0.
void DataComponent_destruct(DataComponent* component);
/// The getter of double components: the double at `index` as float.
float varTypeDataComponent_getDoubleValue(const DataComponent* component, int64_t index);
/// The getter of float components: the float at `index`.
float varTypeDataComponent_getFloatValue(const DataComponent* component, int64_t index);

/// A set of `count` empty arrays.
DataSet DataSet_create(int count);
/// Frees every array's buffers and table, then the set's table.
void DataSet_destruct(DataSet* set);

/// The same range.
Range Range_copy(Range range);
/// Widens `range` to hold `other`.
void Range_extend(Range* range, Range other);

// The allocation list. Its own failures end the run (`filter_io_exit`).

/// Creates the list with room for `n` items, each empty and named "--".
void allocationList_create(int n);
/// Allocates `size` bytes and records them under `name` and the source
/// position while the list has room (then only warns at level 1). Ends the
/// run when `target` is not null or the allocation fails.
void* allocationList_malloc(void* target, const char* name, int64_t size, const char* file,
                            int line);
/// Marks every item of `block` freed here and frees it; a block not in the
/// list is freed after a level-1 warning. Nothing for a null block.
void allocationList_free(void* block, const char* name, const char* file, int line);
/// Prints the items in use; returns the last printf result.
int allocationList_displayActive();
/// Prints the items freed; returns the last printf result.
int allocationList_displayFreed();
/// Frees every block still in use (freeing line -1) and the item table.
void allocationList_destruct();

#endif
