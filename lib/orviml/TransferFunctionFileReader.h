// Reading of a transfer-function file (an ORVIML document) from disk. The
// object layer cannot read ORVIML, so TransferFunction::read is defined
// here too.
#pragma once

#include "lib/object/TransferFunctionFile.h"

#include <string>

namespace orvi {

/// Reads the named transfer-function file into `file`. False, after
/// reporting the reason, when the file cannot be read; `file` may then hold
/// part of the contents.
bool readTransferFunctionFile(const std::string& filename, TransferFunctionFile& file);

} // namespace orvi
