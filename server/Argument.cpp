#include "server/Argument.h"

#include "lib/mapper/SamplerSettings.h"
#include "server/NumberText.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// The smallest request: header, size and kind.
constexpr uint64_t RequestPrefixBytes = 19;

// The largest TCP port.
constexpr unsigned long LargestPort = 65535;

// The port of a value word; false, reported, when the word is no whole
// number from 0 to 65535 (a larger one would be cut to another port).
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

// The whole-number options and the values each takes.
struct WholeOption {
    const char* name;
    int64_t low;
    int64_t high;
};
const WholeOption WholeOptions[] = {
    {"plimit", 1, INT32_MAX},
    {"jn", 1, INT32_MAX},
    {"pd", 1, Argument::MaxParticleDensity},
    {"maxmsg", static_cast<int64_t>(RequestPrefixBytes), INT64_MAX},
};

const WholeOption* wholeOption(const std::string& name)
{
    for (const WholeOption& option : WholeOptions) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

// The number of a whole-number option's value word; false, reported with
// the option, the word and the range, when the word is refused.
bool wholeOf(const WholeOption& option, const std::string& word, int64_t& value)
{
    const NumberRead read = ReadWholeNumber(word, option.low, option.high, value);
    if (read == NumberRead::Read)
        return true;
    std::fprintf(stderr, "Error: %s\n",
                 WholeNumberFault(read, std::string("option -") + option.name, word, option.low,
                                  option.high)
                     .c_str());
    return false;
}

// The latency of -L's value word, in milliseconds; false, reported, when it
// is no finite number of at least 0.
bool latencyOf(const std::string& word, double& value)
{
    const NumberRead read = ReadDecimalNumber(word, 0.0, value);
    if (read == NumberRead::Read)
        return true;
    std::fprintf(stderr, "Error: %s\n", DecimalNumberFault(read, "option -L", word, 0.0).c_str());
    return false;
}

// The window of -viewer's value word, WIDTHxHEIGHT; false, reported, when
// it has another form or a side outside 1 to MaxWindowSide.
bool windowOf(const std::string& word, int64_t& width, int64_t& height)
{
    const size_t x = word.find('x');
    int64_t w = 0;
    int64_t h = 0;
    if (x == std::string::npos ||
        ReadWholeNumber(word.substr(0, x), 1, Argument::MaxWindowSide, w) != NumberRead::Read ||
        ReadWholeNumber(word.substr(x + 1), 1, Argument::MaxWindowSide, h) != NumberRead::Read) {
        std::fprintf(stderr,
                     "Error: option -viewer takes WIDTHxHEIGHT, each side a whole number from "
                     "1 to %lld, not '%s'.\n",
                     static_cast<long long>(Argument::MaxWindowSide), word.c_str());
        return false;
    }
    width = w;
    height = h;
    return true;
}

// Checks the value word of number option `name` as its option reads it;
// false, reported, when it is refused. True for every other option.
bool numberAccepted(const std::string& name, const std::string& word)
{
    int64_t number = 0;
    double decimal = 0.0;
    int32_t port = 0;
    if (const WholeOption* option = wholeOption(name))
        return wholeOf(*option, word, number);
    if (name == "p")
        return portOf(word, port);
    if (name == "L")
        return latencyOf(word, decimal);
    if (name == "viewer")
        return windowOf(word, number, number);
    return true;
}

// A word that the parser would take for an option but that is a negative
// number, such as the -5 of "-plimit -5".
bool looksNegative(const char* word)
{
    return word[0] == '-' &&
           (std::isdigit(static_cast<unsigned char>(word[1])) ||
            (word[1] == '.' && std::isdigit(static_cast<unsigned char>(word[2]))));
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

    // A value word cannot begin with '-', so the parser would say only that
    // the option lacks its value: a negative number is refused as a value.
    for (int i = 1; i + 1 < argc && argv[i] && argv[i + 1]; ++i) {
        if (argv[i][0] == '-' && looksNegative(argv[i + 1]) &&
            !numberAccepted(argv[i] + 1, argv[i + 1]))
            std::exit(1);
    }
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

    // Every number value is read whole or refused: a part of it taken as
    // the number would run with a value the user did not write.
    const auto whole = [this](const char* name, int64_t& value) {
        if (!hasOption(name))
            return false;
        if (!wholeOf(*wholeOption(name), optionValue<std::string>(name), value))
            std::exit(1);
        return true;
    };
    int64_t number = 0;
    if (hasOption("pa"))
        parameterFile = optionValue<std::string>("pa");
    if (whole("plimit", number))
        particleLimit = static_cast<int32_t>(number);
    if (hasOption("vin"))
        dataSetPrefix = dataSetPrefixOf(optionValue<std::string>("vin"));
    if (hasOption("pout"))
        outputDirectory = optionValue<std::string>("pout");
    if (hasOption("p") && !portOf(optionValue<std::string>("p"), port))
        std::exit(1);
    if (hasOption("S") && !samplingMethodOf(optionValue<std::string>("S"), samplingMethod))
        std::exit(1);
    if (hasOption("B"))
        batchMode = true;
    if (hasOption("L") && !latencyOf(optionValue<std::string>("L"), latencyThreshold))
        std::exit(1);
    if (whole("jn", number))
        jobsPerCommunication = static_cast<int32_t>(number);
    if (hasOption("viewer") &&
        !windowOf(optionValue<std::string>("viewer"), viewerWidth, viewerHeight))
        std::exit(1);
    if (whole("pd", number))
        particleDensity = static_cast<float>(number);
    if (whole("maxmsg", number))
        maxMessageSize = static_cast<uint64_t>(number);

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

    synthesizer = nullptr;
}

Argument::~Argument() = default;

std::string Argument::dataSetPrefixOf(const std::string& path)
{
    static const std::string suffix = ".pfi";
    const bool hasSuffix = path.size() >= suffix.size() &&
                           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    return hasSuffix ? path.substr(0, path.size() - suffix.size()) : path;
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
        << "  -plimit N         batch: particle limit, 1 to 2147483647, from which the\n"
        << "                    subpixel level follows [10000000]\n"
        << "  -S u|r|m          batch: sampling, uniform, rejection or Metropolis [u]\n"
        << "  -pd N             batch: particle density factor, a whole number 1 to 100 [1]\n"
        << "  -viewer WxH       batch: window size of the camera in pixels, each side 1 to\n"
        << "                    4096 [620x620]\n"
        << "  -jn N             jobs handed to a worker process at a time"
        << (mpi ? "" : " (MPI build)") << ",\n"
        << "                    1 to 2147483647 [1]\n"
        << "  -L MS             latency threshold in milliseconds, 0 or more: a worker's list\n"
        << "                    grows by one job when its last batch took at least MS"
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
