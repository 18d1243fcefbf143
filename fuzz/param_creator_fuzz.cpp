// Arbitrary bytes as a batch parameter file, loaded and handed to the
// transfer-function synthesizer creator, which parses its "TF_" keys and
// builds a synthesizer from them.
#include "fuzz/FuzzFiles.h"
#include "server/ParamInfo.h"
#include "server/synthesis/TransferFunctionSynthesizer.h"
#include "server/TransferFunctionSynthesizerCreator.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzfiles::clear();
    fuzzfiles::write("param.in", std::string(reinterpret_cast<const char*>(data), size));
    ParamInfo parameters;
    if (!parameters.LoadIN(fuzzfiles::path("param.in")))
        return 0;
    TransferFunctionSynthesizerCreator creator;
    creator.initQuantityMap(3);
    creator.setParamInfo(parameters);
    std::unique_ptr<TransferFunctionSynthesizer> synthesizer(creator.create());
    for (const NamedTransferFunction& f : creator.transferFunctions())
        if (f.resolution() > orvi::TransferFunction::MaxResolution)
            __builtin_trap();
    return 0;
}
