#include "server/Argument.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

// argv for the words, argv[0] "dravo_server"; the words outlive the record.
class CommandWords {
public:
    CommandWords(std::vector<std::string> words) : m_words(std::move(words))
    {
        m_words.insert(m_words.begin(), "dravo_server");
        for (std::string& word : m_words)
            m_argv.push_back(word.data());
        m_argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(m_words.size()); }
    char** argv() { return m_argv.data(); }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_argv;
};

// The report line the library writes for an error text.
std::string errorLine(const std::string& text)
{
    return "ORVI ERROR: " + text + "\n";
}

// What the samplers of a batch run's jobs get from the command line: the
// uniform sampler of density 1 over everything, outside batch mode, without
// options; the given method and density otherwise.
TEST(Argument, SamplerSettingsOfTheCommandLine)
{
    using orvi::SamplingMethod;
    struct Case {
        const char* name;
        std::vector<std::string> words;
        SamplingMethod method;
        float density;
        bool batch;
    };
    const Case cases[] = {
        {"no options", {}, SamplingMethod::Uniform, 1.0f, false},
        {"batch run", {"-B", "-S", "m", "-pd", "3"}, SamplingMethod::Metropolis, 3.0f, true},
        {"first letter counts", {"-S", "rm"}, SamplingMethod::Rejection, 1.0f, false},
        {"blank before the letter", {"-S", " r"}, SamplingMethod::Rejection, 1.0f, false},
        {"uniform", {"-S", "u", "-pd", "2"}, SamplingMethod::Uniform, 2.0f, false},
    };
    for (const Case& c : cases) {
        CommandWords words(c.words);
        const Argument a(words.argc(), words.argv());
        const orvi::SamplerSettings settings = a.samplerSettings();
        EXPECT_EQ(settings.method, c.method) << c.name;
        EXPECT_EQ(settings.particleDensity, c.density) << c.name;
        EXPECT_EQ(settings.batchMode, c.batch) << c.name;
        EXPECT_FALSE(settings.crop.isenabled()) << c.name;
        EXPECT_EQ(settings.synthesizer, nullptr) << c.name;
        EXPECT_EQ(settings.gradientComponent, 0u) << c.name;
    }
}

TEST(Argument, JobsPerListBelowOneAreRaisedWithAWarning)
{
    for (const char* value : {"0", "00"}) {
        CommandWords words({"-jn", value});
        testing::internal::CaptureStderr();
        Argument a(words.argc(), words.argv());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(a.jobsPerCommunication, 1) << value;
        EXPECT_NE(err.find("is raised to 1"), std::string::npos) << err;
    }
}

TEST(Argument, EveryOptionReachesItsField)
{
    CommandWords words({"-pa", "run.param", "-plimit", "5000", "-vin", "/d/case.pfi", "-pout",
                        "/out", "-p", "7000", "-S", "rm", "-B", "-L", "0.25", "-jn", "4",
                        "-viewer", "1024x768", "-pd", "3", "-maxmsg", "1048576"});
    Argument a(words.argc(), words.argv());
    EXPECT_EQ(a.parameterFile, "run.param");
    EXPECT_EQ(a.particleLimit, 5000);
    EXPECT_EQ(a.dataSetPrefix, "/d/case");
    EXPECT_EQ(a.outputDirectory, "/out");
    EXPECT_EQ(a.port, 7000);
    EXPECT_EQ(a.samplingMethod, 'r');
    EXPECT_TRUE(a.batchMode);
    EXPECT_EQ(a.latencyThreshold, 0.25);
    EXPECT_EQ(a.jobsPerCommunication, 4);
    EXPECT_EQ(a.viewerWidth, 1024);
    EXPECT_EQ(a.viewerHeight, 768);
    EXPECT_EQ(a.particleDensity, 3.0f);
    EXPECT_EQ(a.maxMessageSize, 1048576u);
    EXPECT_TRUE(a.hasOption("L"));
    EXPECT_TRUE(a.hasOption("pout"));
}

TEST(Argument, ValueForms)
{
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string prefix;
        int64_t width, height;
        float density;
        int32_t port;
    };
    const Case cases[] = {
        {"prefix without .pfi", {"-vin", "/d/case"}, "/d/case", 620, 620, 1.0f, 60000},
        {"cut at the first .pfi", {"-vin", "a.pfi/b.pfi"}, "a", 620, 620, 1.0f, 60000},
        {"viewer without x", {"-viewer", "1024"}, "", 620, 620, 1.0f, 60000},
        {"viewer without width", {"-viewer", "x600"}, "", 0, 600, 1.0f, 60000},
        {"density is whole", {"-pd", "2.5"}, "", 620, 620, 2.0f, 60000},
        {"density below one", {"-pd", "0.5"}, "", 620, 620, 0.0f, 60000},
        {"B takes no value", {"-B", "-p", "7000"}, "", 620, 620, 1.0f, 7000},
        {"first of two counts", {"-p", "7000", "-p", "8000"}, "", 620, 620, 1.0f, 7000},
        {"stray word ignored", {"data.pfi", "-p", "7001"}, "", 620, 620, 1.0f, 7001},
        {"largest port", {"-p", "65535"}, "", 620, 620, 1.0f, 65535},
        {"any free port", {"-p", "0"}, "", 620, 620, 1.0f, 0},
    };
    for (const Case& c : cases) {
        CommandWords words(c.words);
        Argument a(words.argc(), words.argv());
        EXPECT_EQ(a.dataSetPrefix, c.prefix) << c.name;
        EXPECT_EQ(a.viewerWidth, c.width) << c.name;
        EXPECT_EQ(a.viewerHeight, c.height) << c.name;
        EXPECT_EQ(a.particleDensity, c.density) << c.name;
        EXPECT_EQ(a.port, c.port) << c.name;
    }
}

TEST(Argument, NegativeParticleLimitBecomesTen)
{
    // A value word may not begin with '-', but a leading blank lets a
    // negative number through the stream extraction.
    CommandWords words({"-plimit", " -5"});
    Argument a(words.argc(), words.argv());
    EXPECT_EQ(a.particleLimit, 10);
}

TEST(Argument, ValueWithoutNumberKeepsDefault)
{
    struct Case {
        const char* option;
        const char* value;
    };
    const Case cases[] = {{"p", "abc"}, {"plimit", "x1"}, {"jn", ".5"}, {"L", "fast"},
                          {"pd", "many"}, {"maxmsg", "big"}};
    for (const Case& c : cases) {
        CommandWords words({std::string("-") + c.option, c.value});
        testing::internal::CaptureStderr();
        Argument a(words.argc(), words.argv());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, testing::HasSubstr(errorLine(std::string("Option '-") + c.option +
                                                      "' takes a number, not '" + c.value +
                                                      "'; keeping its default.")))
            << c.option;
        EXPECT_EQ(a.port, 60000) << c.option;
        EXPECT_EQ(a.particleLimit, 10000000) << c.option;
        EXPECT_EQ(a.jobsPerCommunication, 1) << c.option;
        EXPECT_EQ(a.latencyThreshold, 0.0) << c.option;
        EXPECT_EQ(a.particleDensity, 1.0f) << c.option;
        EXPECT_EQ(a.maxMessageSize, Argument::DefaultMaxMessageSize) << c.option;
    }
    // A latency may start at its decimal point.
    CommandWords words({"-L", ".5"});
    Argument a(words.argc(), words.argv());
    EXPECT_EQ(a.latencyThreshold, 0.5);
}

TEST(Argument, MessageCapBelowThePrefixKeepsDefault)
{
    CommandWords words({"-maxmsg", "18"});
    testing::internal::CaptureStderr();
    Argument a(words.argc(), words.argv());
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr(errorLine("Maximum request size 18 is below the 19-byte "
                                             "request prefix; keeping 67108864.")));
    EXPECT_EQ(a.maxMessageSize, Argument::DefaultMaxMessageSize);

    CommandWords smallest({"-maxmsg", "19"});
    EXPECT_EQ(Argument(smallest.argc(), smallest.argv()).maxMessageSize, 19u);
}

using ArgumentDeathTest = testing::Test;

TEST(ArgumentDeathTest, HelpPrintsUsageAndOptionsThenExitsOne)
{
    const std::string help = "Usage: dravo_server [options] \n"
                             "\n"
                             "Options:\n"
                             "-h      : Output help message.\n"
                             "-pa     : parameter file\n"
                             "-plimit : number of particle limit.\n"
                             "-vin    : input file name.\n"
                             "-pout   : output directory.\n"
                             "-p      : port number\n"
                             "-S      : sampling method\n"
                             "-B      : batch mode\n"
                             "-L      : latency threshold\n"
                             "-jn     : number of jobs a communication\n"
                             "-viewer : Viewer resolution\n"
                             "-pd     : particle density\n"
                             "-maxmsg : maximum request size in bytes\n";
    CommandWords words({"-p", "7000", "-h"});
    EXPECT_EXIT(Argument(words.argc(), words.argv()), testing::ExitedWithCode(1),
                testing::Eq(help));
}

TEST(ArgumentDeathTest, ParseFailuresExitOneWithTheParsersMessage)
{
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const Case cases[] = {
        {{"-x"}, "Unknown option '-x'"},
        {{"-p", "7000", "-sl", "3"}, "Unknown option '-sl'"},
        {{"-t", "tf.orviml"}, "Unknown option '-t'"},
        {{"-V"}, "Unknown option '-V'"},
        {{"-HW7K_full"}, "Unknown option '-HW7K_full'"},
        {{"-p"}, "1 values is required for the option '-p'"},
        {{"-vin", "-B"}, "1 values is required for the option '-vin'"},
    };
    for (const Case& c : cases) {
        CommandWords words(c.words);
        EXPECT_EXIT(Argument(words.argc(), words.argv()), testing::ExitedWithCode(1),
                    testing::HasSubstr(errorLine(c.message)))
            << c.message;
    }
}

// A letter that names no sampler is refused before anything runs, in place
// of jobs without particles.
TEST(ArgumentDeathTest, UnknownSamplingMethodExitsOne)
{
    for (const char* value : {"x", "U", "0"}) {
        CommandWords words({"-B", "-S", value});
        EXPECT_EXIT(Argument(words.argc(), words.argv()), testing::ExitedWithCode(1),
                    testing::Eq(std::string("Error: option -S takes u, r or m, not '") + value +
                                "'.\n"))
            << value;
    }
}

// A port a cut to 16 or 32 bits would turn into another one is refused.
TEST(ArgumentDeathTest, PortOutsideItsRangeExitsOne)
{
    for (const char* value : {"65536", "99999", "4294967297", "7000x"}) {
        CommandWords words({"-p", value});
        EXPECT_EXIT(Argument(words.argc(), words.argv()), testing::ExitedWithCode(1),
                    testing::Eq(std::string("Error: option -p takes a port from 0 to 65535, not '") +
                                value + "'.\n"))
            << value;
    }
}

} // namespace
