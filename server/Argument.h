// The server's option record: declares and parses the command-line options
// and holds the run settings of the start-up in public fields. The request
// handling and batch mode take them into each request's RequestSettings and
// leave the record as it was parsed.
#pragma once

#include "lib/core/CommandLine.h"
#include "lib/object/TransferFunction.h"
#include "lib/mapper/CrapRegion.h"

#include <cstdint>
#include <string>

class TransferFunctionSynthesizer;

class Argument : public orvi::CommandLine {
public:
    /// What the words ask of the program before any run.
    enum class Entry { Run, Help, Version };

    /// The request-size cap when -maxmsg is not given: 64 MiB.
    static constexpr uint64_t DefaultMaxMessageSize = uint64_t(64) << 20;
    /// The largest side of the batch camera's window (-viewer and the
    /// parameter file) and of a viewer's request window, which is cut to
    /// it. At the coarsest subpixel level the particles of a step grow with
    /// the square of the window's width, about 14 per pixel of a width x
    /// width window for a model that fills its box at full opacity: some
    /// 240 million (6.5 GB of arrays) at this bound.
    static constexpr int64_t MaxWindowSide = 4096;
    /// The largest particle-density factor (-pd).
    static constexpr int64_t MaxParticleDensity = 100;

    /// ORVIML volume file the per-job generation reads when not empty.
    std::string volumeFile;
    /// Path prefix of the data set; its index is this prefix + ".pfi" (-vin,
    /// with or without a trailing ".pfi").
    std::string dataSetPrefix;
    /// The plain transfer function (resolution 256, default tables).
    orvi::TransferFunction transferFunction;
    /// Null: a request's synthesizer is owned by its RequestSettings. The
    /// record never deletes it.
    TransferFunctionSynthesizer* synthesizer;
    uint64_t subpixelLevel;
    /// TCP port (-p).
    int32_t port;
    float samplingStep;
    /// 'u' uniform, 'r' rejection, 'm' Metropolis (-S); the command line
    /// refuses any other letter.
    char samplingMethod;
    std::string hexahedraFile;
    std::string quadraticTetrahedraFile;
    bool pyramidTest;
    bool testVolume;
    uint64_t componentIndex;
    bool hw7k;
    bool hw7kFull;
    bool zuna;
    /// Run batch mode instead of the server (-B).
    bool batchMode;
    CrapRegion cropRegion;
    /// Latency threshold of the job dispatch in milliseconds (-L, 0 or
    /// more); 0 when not given.
    double latencyThreshold;
    /// KEY=VALUE parameter file of batch mode (-pa).
    std::string parameterFile;
    /// Jobs handed to a worker per message (-jn, at least 1).
    int32_t jobsPerCommunication;
    /// Particle limit of the subpixel level (-plimit, at least 1).
    int32_t particleLimit;
    /// Particle-count factor (-pd, a whole number from 1 to MaxParticleDensity).
    float particleDensity;
    /// Output directory of batch mode (-pout).
    std::string outputDirectory;
    /// Window size of the batch-mode camera (-viewer WIDTHxHEIGHT, each side
    /// 1 to MaxWindowSide).
    int64_t viewerWidth;
    int64_t viewerHeight;
    /// Gradient-variable index handed to the samplers.
    uint64_t normalComponent;
    /// Largest request, in bytes, the server accepts from a viewer (-maxmsg,
    /// at least the 19-byte request prefix).
    uint64_t maxMessageSize;

    /// Declares the options, parses `argv` and fills the fields. Returns
    /// only when parsing succeeded: the help option, an undeclared option,
    /// missing values, a sampling method other than u, r and m, and a
    /// number value that is not one whole number in its option's range (a
    /// port 0 to 65535; -plimit and -jn 1 to 2147483647; -pd 1 to
    /// MaxParticleDensity; -maxmsg at least 19; -viewer WIDTHxHEIGHT, each
    /// side 1 to MaxWindowSide; -L a finite number of at least 0) end the
    /// program with exit status 1 after a message naming the option and the
    /// value. A negative number after a number option is refused as its
    /// value, not taken for an option.
    Argument(int argc, char** argv);
    /// Does not touch the synthesizer.
    ~Argument() override;

    /// The data set's prefix of an index path, as -vin, the parameter file
    /// and a viewer's opening name it: the path without a trailing ".pfi"
    /// ("run/case.pfi" and "run/case" give "run/case"; "run.pfiles/case"
    /// stays as it is).
    static std::string dataSetPrefixOf(const std::string& path);
    /// Help for a word "--help", Version for a word "--version", the first
    /// of them counting; Run when there is neither. The words are not parsed
    /// otherwise, so these answer before anything else is checked.
    static Entry entryOf(int argc, char** argv);
    /// The text --help prints: the command forms of `program` and every
    /// option with its default; `mpi` for the MPI build's forms.
    static std::string usage(const std::string& program, bool mpi);
};
