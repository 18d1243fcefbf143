#include "server/Argument.h"

#include "lib/core/Message.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

// The smallest request: header, size and kind.
constexpr uint64_t RequestPrefixBytes = 19;

} // namespace

Argument::Argument(int argc, char** argv)
    : orvi::CommandLine(argc, argv), transferFunction(256), synthesizer(nullptr)
{
    add_help_option("h");
    add_option("pa", "parameter file", 1, false);
    add_option("plimit", "number of particle limit.", 1, false);
    add_option("vin", "input file name.", 1, false);
    add_option("pout", "output directory.", 1, false);
    add_option("p", "port number", 1, false);
    add_option("S", "sampling method", 1, false);
    add_option("B", "batch mode", 0, false);
    add_option("L", "latency threshold", 1, false);
    add_option("jn", "number of jobs a communication", 1, false);
    add_option("viewer", "Viewer resolution", 1, false);
    add_option("pd", "particle density", 1, false);
    add_option("maxmsg", "maximum request size in bytes", 1, false);

    if (!parse())
        std::exit(1);

    samplingStep = 80.0f;
    samplingMethod = 'u';
    subpixelLevel = 2;
    port = 60000;
    jobsPerCommunication = 1;
    particleLimit = 10000000;
    particleDensity = 1.0f;
    outputDirectory = "./";
    viewerWidth = 620;
    viewerHeight = 620;
    pyramidTest = false;
    testVolume = false;
    hw7k = false;
    hw7kFull = false;
    zuna = false;
    batchMode = false;
    componentIndex = 0;
    latencyThreshold = 0.0;
    normalComponent = 0;
    maxMessageSize = DefaultMaxMessageSize;

    if (hasOption("pa"))
        parameterFile = optionValue<std::string>("pa");
    if (hasNumber("plimit", false))
        particleLimit = optionValue<int>("plimit");
    if (hasOption("vin")) {
        const std::string value = optionValue<std::string>("vin");
        dataSetPrefix = value.substr(0, value.find(".pfi"));
    }
    if (hasOption("pout"))
        outputDirectory = optionValue<std::string>("pout");
    if (hasNumber("p", false))
        port = static_cast<int32_t>(static_cast<uint32_t>(optionValue<unsigned long>("p")));
    if (hasOption("S"))
        samplingMethod = optionValue<char>("S");
    if (hasOption("B"))
        batchMode = true;
    if (hasNumber("L", true))
        latencyThreshold = optionValue<double>("L");
    if (hasNumber("jn", false))
        jobsPerCommunication = optionValue<int>("jn");
    if (jobsPerCommunication < 1) {
        // A list must hold at least one job.
        std::fprintf(stderr, "Warning: -jn %d jobs per list is raised to 1.\n",
                     jobsPerCommunication);
        jobsPerCommunication = 1;
    }
    if (hasOption("viewer")) {
        const std::string value = optionValue<std::string>("viewer");
        const size_t x = value.find('x');
        if (x != std::string::npos) {
            viewerWidth = std::atol(value.substr(0, x).c_str());
            viewerHeight = std::atol(value.c_str() + x + 1);
        }
    }
    if (hasNumber("pd", false))
        particleDensity = static_cast<float>(optionValue<int>("pd"));
    if (hasNumber("maxmsg", false)) {
        const unsigned long value = optionValue<unsigned long>("maxmsg");
        if (value < RequestPrefixBytes)
            ORVI_ERROR("Maximum request size %lu is below the %" PRIu64
                       "-byte request prefix; keeping %" PRIu64 ".",
                       value, RequestPrefixBytes, DefaultMaxMessageSize);
        else
            maxMessageSize = value;
    }

    // Hooks for the test generators and reader modes; the parser refuses
    // these names as undeclared, so they keep their defaults.
    if (hasOption("t"))
        transferFunction.read(optionValue<std::string>("t"));
    else
        transferFunction.create(256);
    if (hasOption("sl"))
        subpixelLevel = optionValue<unsigned long>("sl");
    if (hasOption("step"))
        samplingStep = optionValue<float>("step");
    if (hasOption("H"))
        hexahedraFile = optionValue<std::string>("H");
    if (hasOption("qt"))
        quadraticTetrahedraFile = optionValue<std::string>("qt");
    if (hasOption("V"))
        testVolume = true;
    if (hasOption("HW7K"))
        hw7k = true;
    if (hasOption("HW7K_full"))
        hw7kFull = true;
    if (hasOption("ZUNA"))
        zuna = true;
    if (hasOption("normal_ingred"))
        normalComponent = optionValue<unsigned long>("normal_ingred");

    if (particleLimit < 0)
        particleLimit = 10;
    synthesizer = nullptr;
}

Argument::~Argument() = default;

bool Argument::hasNumber(const std::string& name, bool fraction) const
{
    if (!hasOption(name))
        return false;
    const std::string word = optionValue<std::string>(name);
    const char* p = word.c_str();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    if (fraction && *p == '.')
        ++p;
    if (std::isdigit(static_cast<unsigned char>(*p)))
        return true;
    ORVI_ERROR("Option '-%s' takes a number, not '%s'; keeping its default.", name.c_str(),
               word.c_str());
    return false;
}
