#include "lib/object/TransferFunctionFileReader.h"

#include "lib/core/Message.h"

namespace orvi {

// No transfer-function file format is linked in here, so every file is
// reported unreadable.
bool readTransferFunctionFile(const std::string& filename, TransferFunctionFile& /*file*/)
{
    ORVI_ERROR("Cannot read '%s'.", filename.c_str());
    return false;
}

} // namespace orvi
