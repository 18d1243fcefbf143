/*
 * Builds a command line from a list of words, hands it to Argument and checks either the fields it
 * fills or the way it ends the process. CommandWords supplies argc and argv; the constructor of
 * Argument does all the parsing, so a test reads fields right after construction. Accepted input
 * is covered first, with defaults and range limits. The ArgumentDeathTest cases then expect exit
 * code 1 and compare what the child process writes to stderr, mostly as the complete text.
 */
#include "server/Argument.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

// argv for the words, argv[0] "dravo_server"; the words outlive the record.
class CommandWords {
public:
    // Takes the list by value, so callers can pass a braced list or a row of a const table without
    // that row being changed. The argv pointers refer to strings held in m_words, so this object
    // has to stay alive and in place while argv is in use.
    CommandWords(std::vector<std::string> words) : m_words(std::move(words))
    {
        // Has to come before the loop: inserting at the front moves the strings and may
        // reallocate, which would invalidate pointers taken earlier.
        m_words.insert(m_words.begin(), "dravo_server");
        for (std::string& word : m_words)
            m_argv.push_back(word.data());
        // Ends the array with a null pointer, as the argv of main does. For {"-p", "7000"} argv
        // holds four entries while argc is 3.
        m_argv.push_back(nullptr);
    }
    // Counts m_words rather than m_argv, which keeps the closing null pointer out of argc.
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

TEST(Argument, EveryOptionReachesItsField)
{
    // Several values are chosen to show a conversion: the .pfi suffix is cut, "rm" is reduced to
    // its first letter, and -B stands directly before another option because it takes no value.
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
    // 0.25 is exact in binary, so plain equality is enough; the same holds for the other fractions
    // compared in these tests.
    EXPECT_EQ(a.latencyThreshold, 0.25);
    EXPECT_EQ(a.jobsPerCommunication, 4);
    EXPECT_EQ(a.viewerWidth, 1024);
    EXPECT_EQ(a.viewerHeight, 768);
    EXPECT_EQ(a.particleDensity, 3.0f);
    EXPECT_EQ(a.maxMessageSize, 1048576u);
    // Options are asked for without their leading dash.
    EXPECT_TRUE(a.hasOption("L"));
    EXPECT_TRUE(a.hasOption("pout"));
}

// Each row states all five fields, so it also shows that an option leaves the others at their
// defaults: an empty prefix, a 620 by 620 window, density 1 and port 60000. A change to a default
// has to be made in nearly every row.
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
        {"only a trailing .pfi is cut", {"-vin", "a.pfi/b.pfi"}, "a.pfi/b", 620, 620, 1.0f,
         60000},
        {"a directory named .pfiles", {"-vin", "data.pfiles/u"}, "data.pfiles/u", 620, 620, 1.0f,
         60000},
        {"smallest window", {"-viewer", "1x1"}, "", 1, 1, 1.0f, 60000},
        {"largest window", {"-viewer", "4096x4096"}, "", 4096, 4096, 1.0f, 60000},
        {"blanks around the sides", {"-viewer", " 64x 48 "}, "", 64, 48, 1.0f, 60000},
        {"largest density", {"-pd", "100"}, "", 620, 620, 100.0f, 60000},
        {"density with its sign", {"-pd", "+7"}, "", 620, 620, 7.0f, 60000},
        {"B takes no value", {"-B", "-p", "7000"}, "", 620, 620, 1.0f, 7000},
        {"first of two counts", {"-p", "7000", "-p", "8000"}, "", 620, 620, 1.0f, 7000},
        {"stray word ignored", {"data.pfi", "-p", "7001"}, "", 620, 620, 1.0f, 7001},
        {"largest port", {"-p", "65535"}, "", 620, 620, 1.0f, 65535},
        {"any free port", {"-p", "0"}, "", 620, 620, 1.0f, 0},
    };
    // The row name is attached to each expectation because the loop reports the same source line
    // for every row.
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

// The edges of each number option's range are taken.
TEST(Argument, NumberValuesAtTheirLimits)
{
    // 2147483647 is the largest signed 32-bit number, and 19 is the smallest message size taken;
    // 18 is among the refused values further down.
    CommandWords words({"-plimit", "2147483647", "-jn", "2147483647", "-L", ".5", "-maxmsg",
                        "19"});
    const Argument a(words.argc(), words.argv());
    EXPECT_EQ(a.particleLimit, 2147483647);
    EXPECT_EQ(a.jobsPerCommunication, 2147483647);
    EXPECT_EQ(a.latencyThreshold, 0.5);
    EXPECT_EQ(a.maxMessageSize, 19u);

    // The lower ends, together with the largest message size, 2^63 - 1. That number needs 64 bits,
    // so a narrower field would fail the comparison.
    CommandWords low({"-plimit", "1", "-jn", "1", "-L", "0", "-maxmsg", "9223372036854775807"});
    const Argument b(low.argc(), low.argv());
    EXPECT_EQ(b.particleLimit, 1);
    EXPECT_EQ(b.jobsPerCommunication, 1);
    EXPECT_EQ(b.latencyThreshold, 0.0);
    EXPECT_EQ(b.maxMessageSize, 9223372036854775807u);

    // -L takes an exponent, 2.5e1 being 25, whereas the whole-number options refuse one, as the
    // 1e8 row below shows.
    CommandWords exponent({"-L", "2.5e1"});
    EXPECT_EQ(Argument(exponent.argc(), exponent.argv()).latencyThreshold, 25.0);
}

using ArgumentDeathTest = testing::Test;

// EXPECT_EXIT runs the statement in a child process, so the exit does not end the test program.
// The valid -p before -h shows that help wins even when other options were given.
TEST(ArgumentDeathTest, HelpPrintsUsageAndOptionsThenExitsOne)
{
    // Compared as a whole, so each blank counts, including the one after "[options]". A new option
    // needs its line here in the same position as in the real output.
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

// These errors come from the option parser, before any value is converted. Only the error line is
// searched for, so other text may stand around it.
TEST(ArgumentDeathTest, ParseFailuresExitOneWithTheParsersMessage)
{
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // An unknown option is reported with the complete word, and a valid option before it does not
    // hide it. In the last row -B is itself an option, so it is not taken as the value of -vin,
    // which then has none.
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
    // "U" shows that case matters, since u is accepted, and "0" that a digit is no substitute for
    // a letter.
    for (const char* value : {"x", "U", "0"}) {
        CommandWords words({"-B", "-S", value});
        EXPECT_EXIT(Argument(words.argc(), words.argv()), testing::ExitedWithCode(1),
                    testing::Eq(std::string("Error: option -S takes u, r or m, not '") + value +
                                "'.\n"))
            << value;
    }
}

// A port a cut to 16 or 32 bits would turn into another one is refused, and
// so is a value that is no port at all.
TEST(ArgumentDeathTest, PortOutsideItsRangeExitsOne)
{
    // Cut to 16 bits, 65536 would become 0 and 99999 would become 34463; cut to 32 bits,
    // 4294967297 (2^32 + 1) would become 1. All three results would pass a range check made after
    // the cut.
    for (const char* value : {"65536", "99999", "4294967297", "7000x", "abc", "-1"}) {
        CommandWords words({"-p", value});
        EXPECT_EXIT(Argument(words.argc(), words.argv()), testing::ExitedWithCode(1),
                    testing::Eq(std::string("Error: option -p takes a port from 0 to 65535, not '") +
                                value + "'.\n"))
            << value;
    }
}

// A number value is the whole word, in its option's range, or the program
// ends naming the option and the value: a part of it taken as the number
// (1.5 read as 1, 1e8 as 1) or a value cut to its field would run with a
// setting the user did not write. A negative number is taken as the value
// of the option before it, not as an option of its own.
TEST(ArgumentDeathTest, NumberValuesAreWholeOrRefused)
{
    // The common end of the -plimit messages, which follows the quoted value and the option name.
    const std::string plimit = "lies outside 1 to 2147483647.";
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // Two kinds of refusal are kept apart: text that is no number of the right form, and a number
    // outside the range. 99999999999999999999 does not fit in 64 bits and still counts as out of
    // range. For -L, "0x10" and "inf" are refused by form, while 1e999 has a valid form but
    // overflows a double.
    const Case cases[] = {
        {{"-pd", "1.5"}, "the value \"1.5\" of option -pd is not a whole number."},
        {{"-pd", "0"}, "the value \"0\" of option -pd lies outside 1 to 100."},
        {{"-pd", "101"}, "the value \"101\" of option -pd lies outside 1 to 100."},
        {{"-pd", "many"}, "the value \"many\" of option -pd is not a whole number."},
        {{"-plimit", "-5"}, "the value \"-5\" of option -plimit " + plimit},
        {{"-plimit", " -5"}, "the value \" -5\" of option -plimit " + plimit},
        {{"-B", "-plimit", "-5", "-p", "7000"}, "the value \"-5\" of option -plimit " + plimit},
        {{"-plimit", "0"}, "the value \"0\" of option -plimit " + plimit},
        {{"-plimit", "1e8"}, "the value \"1e8\" of option -plimit is not a whole number."},
        {{"-plimit", "2147483648"}, "the value \"2147483648\" of option -plimit " + plimit},
        {{"-plimit", "99999999999999999999"},
         "the value \"99999999999999999999\" of option -plimit " + plimit},
        {{"-plimit", "x1"}, "the value \"x1\" of option -plimit is not a whole number."},
        {{"-jn", "0"}, "the value \"0\" of option -jn lies outside 1 to 2147483647."},
        {{"-jn", ".5"}, "the value \".5\" of option -jn is not a whole number."},
        {{"-jn", "4x"}, "the value \"4x\" of option -jn is not a whole number."},
        {{"-maxmsg", "18"},
         "the value \"18\" of option -maxmsg lies outside 19 to 9223372036854775807."},
        {{"-maxmsg", "big"}, "the value \"big\" of option -maxmsg is not a whole number."},
        {{"-L", "fast"}, "the value \"fast\" of option -L is not a number."},
        {{"-L", "0x10"}, "the value \"0x10\" of option -L is not a number."},
        {{"-L", "inf"}, "the value \"inf\" of option -L is not a number."},
        {{"-L", "1e999"}, "the value \"1e999\" of option -L is not a finite number of at least 0."},
        {{"-L", "-1"}, "the value \"-1\" of option -L is not a finite number of at least 0."},
        {{"-L", "-.5"}, "the value \"-.5\" of option -L is not a finite number of at least 0."},
    };
    for (const Case& c : cases) {
        CommandWords words(c.words);
        // The rows leave out the prefix and the newline that all these messages share. Eq also
        // makes sure that nothing else is written, for instance a second error.
        EXPECT_EXIT(Argument(words.argc(), words.argv()), testing::ExitedWithCode(1),
                    testing::Eq("Error: " + c.message + "\n"))
            << c.message;
    }
}

// A window is WIDTHxHEIGHT with both sides from 1 to the bound: another
// form would run at the default window, a side of 0 would write empty
// particle files, a huge side would exhaust memory.
TEST(ArgumentDeathTest, WindowOutsideItsFormOrRangeExitsOne)
{
    // A wrong form and a side out of range give the same message. 0x620 is also a hexadecimal
    // spelling but has to be read as a width of 0, 64X48 fails on its capital letter, and
    // 4294967297x1 would be 1x1 if the width were cut to 32 bits.
    for (const char* value : {"abc", "64", "0x0", "0x620", "x600", "620x", "100000x620",
                              "620x4097", "64x48x2", "1.5x2", "64X48", "-5x5", "4294967297x1"}) {
        CommandWords words({"-B", "-viewer", value});
        EXPECT_EXIT(Argument(words.argc(), words.argv()), testing::ExitedWithCode(1),
                    testing::Eq(std::string("Error: option -viewer takes WIDTHxHEIGHT, each "
                                            "side a whole number from 1 to 4096, not '") +
                                value + "'.\n"))
            << value;
    }
}

} // namespace
