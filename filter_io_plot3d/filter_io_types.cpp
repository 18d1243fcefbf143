// Typed value columns, arrays of them, ranges and the allocation list.
#include "filter_io_plot3d/filter_io_types.h"

AllocationItem* allocationItemList = nullptr;
int allocationListLength = -1;
int allocationIndex = 0;

DataArray DataArray_create(int64_t tuples) { return DataArray{0, tuples, nullptr, 0}; }
DataComponent* DataArray_addComponent(DataArray*, int) { return nullptr; }
void DataArray_addComponents(DataArray*, int, int) {}
void DataArray_copyAsFloat(const DataArray*, float*, int64_t, int64_t) {}
void DataArray_updateRange(DataArray*) {}
void varTypeDataArray_getComponentRanges(DataArray*, float*, float*, int64_t) {}
void DataArray_destruct(DataArray*) {}
void DataArray_dump(const DataArray*) {}
DataComponent* DataComponent_create(DataComponent* component, int64_t, int) { return component; }
void* DataComponent_getPointerToTuple(const DataComponent*, int64_t) { return nullptr; }
Range DataComponent_getRange(DataComponent*) { return Range{0, 0}; }
void DataComponent_destruct(DataComponent*) {}
float varTypeDataComponent_getDoubleValue(const DataComponent*, int64_t) { return 0; }
float varTypeDataComponent_getFloatValue(const DataComponent*, int64_t) { return 0; }
DataSet DataSet_create(int) { return DataSet{0, nullptr}; }
void DataSet_destruct(DataSet*) {}
Range Range_copy(Range range) { return range; }
void Range_extend(Range*, Range) {}
void allocationList_create(int) {}
void* allocationList_malloc(void*, const char*, int64_t, const char*, int) { return nullptr; }
void allocationList_free(void*, const char*, const char*, int) {}
int allocationList_displayActive() { return 0; }
int allocationList_displayFreed() { return 0; }
void allocationList_destruct() {}
