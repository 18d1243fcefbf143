// Reading of a transfer-function file from disk, separate from the transfer
// function so that the file layer can supply the reader.
#pragma once

#include "lib/object/TransferFunctionFile.h"

#include <string>

namespace orvi {

/// Reads the named transfer-function file into `file`. False, after
/// reporting the reason, when the file cannot be read; `file` may then hold
/// part of the contents.
bool readTransferFunctionFile(const std::string& filename, TransferFunctionFile& file);

} // namespace orvi
