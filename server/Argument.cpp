#include "server/Argument.h"

#include "lib/core/Message.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// The smallest request: header, size and kind.
constexpr uint64_t RequestPrefixBytes = 19;

// The largest TCP port.
constexpr unsigned long LargestPort = 65535;

// The port of a value word that begins with a number; false, reported, when
// the number (or what follows it) makes no port from 0 to 65535, which a cut
// to 16 bits would turn into another port.
bool portOf(const std::string& word, int32_t& port)
{
    const char* p = word.c_str();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    unsigned long value = 0;
    bool fits = std::isdigit(static_cast<unsigned char>(*p)) != 0;
    for (; fits && std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        fits = value <= LargestPort;
    }
    if (!fits || *p != '\0') {
        std::fprintf(stderr, "Error: option -p takes a port from 0 to %lu, not '%s'.\n",
                     LargestPort, word.c_str());
        return false;
    }
    port = static_cast<int32_t>(value);
    return true;
}

// The sampling-method letter of a value word: its first non-blank
// character; false, reported, when that names no method.
bool samplingMethodOf(const std::string& word, char& letter)
{
    const char* p = word.c_str();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool known = false;
    orvi::SamplingMethodOf(*p, known);
    if (!known) {
        std::fprintf(stderr, "Error: option -S takes u, r or m, not '%s'.\n", word.c_str());
        return false;
    }
    letter = *p;
    return true;
}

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
        dataSetPrefix = dataSetPrefixOf(value);
    }
    if (hasOption("pout"))
        outputDirectory = optionValue<std::string>("pout");
    if (hasNumber("p", false) && !portOf(optionValue<std::string>("p"), port))
        std::exit(1);
    if (hasOption("S") && !samplingMethodOf(optionValue<std::string>("S"), samplingMethod))
        std::exit(1);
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

orvi::SamplerSettings Argument::samplerSettings() const
{
    orvi::SamplerSettings settings;
    // The record holds a known letter only (see samplingMethod).
    bool known = false;
    settings.method = orvi::SamplingMethodOf(samplingMethod, known);
    settings.particleDensity = particleDensity;
    settings.crop = cropRegion;
    settings.subpixelLevel = subpixelLevel;
    settings.samplingStep = samplingStep;
    settings.synthesizer = synthesizer;
    settings.gradientComponent = normalComponent;
    settings.batchMode = batchMode;
    return settings;
}

std::string Argument::dataSetPrefixOf(const std::string& path)
{
    return path.substr(0, path.find(".pfi"));
}

Argument::Entry Argument::entryOf(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            return Entry::Help;
        if (std::strcmp(argv[i], "--version") == 0)
            return Entry::Version;
    }
    return Entry::Run;
}

std::string Argument::usage(const std::string& program, bool mpi)
{
    const std::string run = mpi ? "mpiexec -n N " + program : program;
    const std::string indent(run.size() + 1, ' ');
    std::ostringstream out;
    out << "Usage:\n"
        << "  " << run << " [-p PORT] [-maxmsg BYTES]" << (mpi ? " [-jn N] [-L MS]" : "")
        << "\n"
        << "  " << run << " -B -vin INDEX -pout DIR/PREFIX\n"
        << "  " << indent << "[-pa FILE] [-plimit N] [-S u|r|m] [-pd N]\n"
        << "  " << indent << "[-viewer WxH]" << (mpi ? " [-jn N] [-L MS]" : "") << "\n"
        << "  " << program << " --help | --version\n"
        << "\n"
        << "Without -B the server listens on TCP port PORT of every interface and serves\n"
        << "one viewer at a time: the viewer opens a data set by its index path and asks\n"
        << "for the particles of one time step, with its own sampling method, particle\n"
        << "limit and density. With -B (batch mode) it writes the particles of every time\n"
        << "step and sub-volume of the data set INDEX as point-object files\n"
        << "DIR/PREFIX_SSSSS_KKKKKKK_NNNNNNN.orviml (step, sub-volume from 1, sub-volume\n"
        << "count) with their _coords.dat, _colors.dat and _normals.dat arrays, and the\n"
        << "model box as DIR/PREFIX_pfi_coords_minmax.txt.\n";
    if (mpi)
        out << "N is at least 2: process 0 serves the viewer or hands out the batch jobs,\n"
            << "the other processes generate the particles.\n";
    out << "\n"
        << "Options [default]:\n"
        << "  -p PORT           TCP port to listen on, 0 to 65535 [60000]\n"
        << "  -maxmsg BYTES     largest request taken from a viewer, at least 19 [67108864]\n"
        << "  -B                batch mode instead of serving a viewer [off]\n"
        << "  -vin INDEX        batch: the data set's index file, with or without \".pfi\"\n"
        << "                    [none]\n"
        << "  -pout DIR/PREFIX  batch: an existing output directory and the prefix of the\n"
        << "                    file names [none]\n"
        << "  -pa FILE          batch: parameter file of KEY=VALUE lines (particle limit,\n"
        << "                    window, crop region, job settings, TF_ transfer functions)\n"
        << "                    [none]\n"
        << "  -plimit N         batch: particle limit, from which the subpixel level\n"
        << "                    follows [10000000]\n"
        << "  -S u|r|m          batch: sampling, uniform, rejection or Metropolis [u]\n"
        << "  -pd N             batch: particle density factor, a whole number [1]\n"
        << "  -viewer WxH       batch: window size of the camera in pixels [620x620]\n"
        << "  -jn N             jobs handed to a worker process at a time"
        << (mpi ? "" : " (MPI build)") << " [1]\n"
        << "  -L MS             latency threshold in milliseconds: a worker's list grows by\n"
        << "                    one job when its last batch took at least MS"
        << (mpi ? "" : " (MPI build)") << "\n"
        << "                    [none: lists keep -jn jobs]\n"
        << "  -h                the option list on standard error, exit status 1\n"
        << "  --help            this text\n"
        << "  --version         the program's name and version\n";
    if (mpi)
        out << "\n"
            << "Environment:\n"
            << "  ZEPRA_RAND_RANGE=E  each process draws its random numbers from its own\n"
            << "                      part of a sequence of 2^E numbers [1000]\n";
    return out.str();
}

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
