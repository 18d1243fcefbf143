// The server's option record: declares and parses the command-line options
// and holds every run setting of the server in public fields, which the
// request handling overwrites per request.
#pragma once

#include "lib/core/CommandLine.h"
#include "lib/object/TransferFunction.h"
#include "lib/mapper/CrapRegion.h"
#include "lib/mapper/SamplerSettings.h"

#include <cstdint>
#include <string>

class TransferFunctionSynthesizer;

class Argument : public orvi::CommandLine {
public:
    /// What the words ask of the program before any run.
    enum class Entry { Run, Help, Version };

    /// The request-size cap when -maxmsg is not given: 64 MiB.
    static constexpr uint64_t DefaultMaxMessageSize = uint64_t(64) << 20;

    /// ORVIML volume file the per-job generation reads when not empty.
    std::string volumeFile;
    /// Path prefix of the data set; its index is this prefix + ".pfi" (-vin,
    /// with or without ".pfi").
    std::string dataSetPrefix;
    /// The plain transfer function (resolution 256, default tables).
    orvi::TransferFunction transferFunction;
    /// The synthesizer of the current request; set and deleted by its user,
    /// never by the record.
    TransferFunctionSynthesizer* synthesizer;
    uint64_t subpixelLevel;
    /// TCP port (-p).
    int32_t port;
    float samplingStep;
    /// 'u' uniform, 'r' rejection, 'm' Metropolis (-S); no other letter gets
    /// in: the command line refuses it, and a request has it corrected before
    /// it is applied.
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
    /// Latency threshold of the job dispatch (-L); 0 when not given.
    double latencyThreshold;
    /// KEY=VALUE parameter file of batch mode (-pa).
    std::string parameterFile;
    /// Jobs handed to a worker per message (-jn).
    int32_t jobsPerCommunication;
    /// Particle limit of the subpixel level (-plimit); a negative one becomes 10.
    int32_t particleLimit;
    /// Particle-count factor (-pd, a whole number).
    float particleDensity;
    /// Output directory of batch mode (-pout).
    std::string outputDirectory;
    /// Window size of the batch-mode camera (-viewer WIDTHxHEIGHT).
    int64_t viewerWidth;
    int64_t viewerHeight;
    /// Gradient-variable index handed to the samplers.
    uint64_t normalComponent;
    /// Largest request, in bytes, the server accepts from a viewer (-maxmsg).
    uint64_t maxMessageSize;

    /// Declares the options, parses `argv` and fills the fields. Returns
    /// only when parsing succeeded: the help option, an undeclared option,
    /// missing values, a port outside 0-65535 or a sampling method other
    /// than u, r and m end the program with exit status 1 after a message.
    /// A numeric value that does not begin with a number is reported and
    /// leaves the field at its default.
    Argument(int argc, char** argv);
    /// Does not touch the synthesizer.
    ~Argument() override;

    /// The settings the samplers of a job get: the method of
    /// `samplingMethod`, `particleDensity`, `cropRegion`, `subpixelLevel`,
    /// `samplingStep`, `synthesizer`, `normalComponent` as the gradient
    /// component and `batchMode`.
    orvi::SamplerSettings samplerSettings() const;

    /// The data set's prefix of an index path, as -vin, the parameter file
    /// and a viewer's opening name it: the text before its first ".pfi", all
    /// of it when it holds none ("run/case.pfi" and "run/case" give "run/case").
    static std::string dataSetPrefixOf(const std::string& path);
    /// Help for a word "--help", Version for a word "--version", the first
    /// of them counting; Run when there is neither. The words are not parsed
    /// otherwise, so these answer before anything else is checked.
    static Entry entryOf(int argc, char** argv);
    /// The text --help prints: the command forms of `program` and every
    /// option with its default; `mpi` for the MPI build's forms.
    static std::string usage(const std::string& program, bool mpi);

private:
    // True when the given option was given and its value word begins with
    // a number (a decimal point counts as its start when `fraction` is
    // true); a given value without one is reported.
    bool hasNumber(const std::string& name, bool fraction) const;
};
