// One instance of the shared array per value type, and one for strings.
#include "lib/core/ValueArray.h"

namespace orvi {

#define ORVI_INSTANTIATE(T, Name) template class ValueArray<T>;
ORVI_FOR_EACH_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE
template class ValueArray<std::string>;

} // namespace orvi
