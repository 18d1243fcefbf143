/*
 * Runs a command line parser on argv arrays built in memory and checks its return values, its
 * getters and the text it writes to stderr. The tests go in one order: build the words, construct
 * a parser on them, declare options and values, call parse() or read(), then query. Many are
 * tables in which each row gets a fresh parser, because a failed parse clears the declarations.
 * capture() returns a call's result with its masked stderr text, and error() builds the masked
 * report to compare it with, so a change of line number in the parser's source breaks no test.
 */
#include "lib/core/CommandLine.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using orvi::CommandLine;

// An argv built from words; the program name comes first.
class Words {
public:
    // The words are copied first and the pointers taken afterwards, since growing m_words later
    // could move the strings and leave the pointers dangling. A copied Words would still point
    // into the strings of the first one, so pass it by reference.
    Words(std::initializer_list<std::string> words) : m_words(words)
    {
        // The reference is not const because data() gives the writable char* that argv needs only
        // on a non-const string.
        for (std::string& word : m_words)
            m_pointers.push_back(word.data());
        // The closing null matches what main() receives. argc() takes its count from m_words and
        // so leaves this entry out.
        m_pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(m_words.size()); }
    char** argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_words;
    // Points into m_words and is one entry longer, for the closing null.
    std::vector<char*> m_pointers;
};

// Error reports with their line number and function signature masked;
// the rest of the text is kept byte for byte.
std::string masked(const std::string& text)
{
    // The opening bracket belongs to the prefix, so the line number starts right at file.size().
    const std::string file = "\tFILE: CommandLine.cpp (";
    const std::string function = "\tFUNC: ";
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The newline stays part of the line, so joining the lines gives the text back unchanged.
        // A last line without a newline runs to the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        if (line.compare(0, file.size(), file) == 0) {
            // Finds the first character after the number. The line is masked only if there is at
            // least one digit and exactly a closing bracket and a newline follow, so "(123)"
            // becomes "(N)" while "()" or "(12" stays as it is and fails the comparison.
            const std::size_t digits = line.find_first_not_of("0123456789", file.size());
            if (digits != std::string::npos && digits > file.size() &&
                line.compare(digits, std::string::npos, ")\n") == 0)
                line = file + "N)\n";
        } else if (line.compare(0, function.size(), function) == 0) {
            // Whatever signature stands here is accepted; ReportNamesTheParsingFunction checks the
            // real text for parse().
            line = function + "F\n";
        }
        out += line;
        start = end;
    }
    return out;
}

// The expected text of exactly one report, in the form masked() leaves it. Since tests compare the
// whole output, a second report or a stray line makes them fail too.
std::string error(const std::string& text)
{
    return "ORVI ERROR: " + text + "\n\tFILE: CommandLine.cpp (N)\n\tFUNC: F\n";
}

// The blank before the newline is part of the expected output.
const std::string kUsage = "Usage: prog [options] <input file> \n";
// Built from kUsage, which must stay defined above it: strings at namespace scope in one source
// file are initialised in the order of their definitions. Names are padded to the three characters
// of "out", so "h" and "v" get two extra blanks.
const std::string kHelp = kUsage +
                          "\n"
                          "Options:\n"
                          "-h   : Output help message.\n"
                          "-out : output file [required]\n"
                          "-v   : verbose\n";

// The parser of the help example: help option h, option out (1 value,
// required), option v (no value), one required input file.
void declareExample(CommandLine& line)
{
    // The help text lists options in the order of these calls, so reordering them breaks kHelp.
    line.add_help_option("h");
    line.add_option("out", "output file", 1, true);
    line.add_option("v", "verbose", 0, false);
    line.add_value("input file", true);
}

// What a captured call returned, together with its stderr text after masking.
struct Outcome {
    bool result;
    std::string err;
};

// Runs the callable between the start and the end of a stderr capture. GoogleTest allows one
// stderr capture at a time, so the callable must not start its own and no other may be open. Its
// result must convert to bool, which is why callers wrap getters in a comparison or empty().
template <typename Read>
Outcome capture(Read read)
{
    testing::internal::CaptureStderr();
    const bool result = read();
    return {result, masked(testing::internal::GetCapturedStderr())};
}

// Pins down which complaint wins when several would fit. With "prog -x a.txt" the unknown option
// is reported and the missing -out is not, and a help word beats both, wherever it stands.
TEST(CommandLine, ParseTable)
{
    // An initializer_list only refers to its words. They live as long as the cases array that the
    // braces initialise, and Words makes its own copies from them.
    struct Case {
        const char* name;
        std::initializer_list<std::string> words;
        bool result;
        std::string err;
    };
    // A bare "prog" prints the usage line because the one positional value is required; with an
    // optional value declared the outcome differs, as PositionalValuesFillInDeclarationOrder
    // shows. Help makes parse() return false like an error, but prints the help text without a
    // report. An empty word counts as a value, so it satisfies the required input.
    const Case cases[] = {
        {"empty command line", {"prog"}, false, kUsage},
        {"help", {"prog", "-h"}, false, kHelp},
        {"help after unknown option", {"prog", "-x", "-h"}, false, kHelp},
        {"help in place of a value", {"prog", "-out", "-h"}, false, kHelp},
        {"help at the end", {"prog", "a.txt", "-out", "r.txt", "-h"}, false, kHelp},
        {"help word must be whole", {"prog", "-hh", "a.txt"}, false,
         error("Unknown option '-hh'")},
        {"required option missing", {"prog", "a.txt"}, false,
         error("Option '-out' is required.")},
        {"value missing at the end", {"prog", "-out"}, false,
         error("1 values is required for the option '-out'")},
        {"value is an option word", {"prog", "-out", "-v", "a.txt"}, false,
         error("1 values is required for the option '-out'")},
        {"unknown option", {"prog", "-x", "a.txt"}, false, error("Unknown option '-x'")},
        {"double dash", {"prog", "--out", "r.txt", "a.txt"}, false,
         error("Unknown option '--out'")},
        {"lone dash", {"prog", "-", "a.txt"}, false, error("Unknown option '-'")},
        {"case matters", {"prog", "-OUT", "r.txt", "a.txt"}, false,
         error("Unknown option '-OUT'")},
        {"input value missing", {"prog", "-out", "r.txt"}, false,
         error("Input value is required.")},
        {"good", {"prog", "-out", "r.txt", "a.txt"}, true, ""},
        {"surplus word dropped", {"prog", "-out", "r.txt", "a.txt", "b.txt"}, true, ""},
        {"repeated option", {"prog", "a.txt", "-out", "r.txt", "-out", "s.txt"}, true, ""},
        {"repeated flag", {"prog", "-v", "a.txt", "-v", "-out", "r.txt"}, true, ""},
        {"empty word is a value", {"prog", "-out", "r.txt", ""}, true, ""},
    };
    for (const Case& c : cases) {
        Words words(c.words);
        CommandLine line(words.argc(), words.argv());
        declareExample(line);
        // The lambda works on the parser by reference, so the checks below see the state that
        // parse() left.
        const Outcome outcome = capture([&] { return line.parse(); });
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(outcome.err, c.err) << c.name;
        // A failed parse leaves nothing declared behind.
        EXPECT_EQ(line.noptions(), c.result ? 3u : 0u) << c.name;
        // The one declared positional value is still counted after success, even where a surplus
        // word such as b.txt was dropped.
        EXPECT_EQ(line.nvalues(), c.result ? 1u : 0u) << c.name;
        // Each successful row gives -out, so the expected answer equals the expected result.
        EXPECT_EQ(line.hasOption("out"), c.result) << c.name;
        // Also holds for the help rows: by then the declaration of "h" is cleared with the others,
        // so the lookup finds nothing.
        EXPECT_FALSE(line.hasOption("h")) << c.name;
    }
}

// Looks at the raw text that masked() hides. The FUNC line must name parse() itself, with return
// type and namespace, so moving the report into a helper function could change it.
TEST(CommandLine, ReportNamesTheParsingFunction)
{
    Words words{"prog", "-x"};
    CommandLine line(words.argc(), words.argv());
    declareExample(line);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(line.parse());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\tFUNC: bool orvi::CommandLine::parse()\n"), std::string::npos) << err;
}

TEST(CommandLine, GoodParseKeepsOptionAndPositionalValues)
{
    Words words{"prog", "a.txt", "-out", "r.txt", "-out", "s.txt", "b.txt"};
    CommandLine line(words.argc(), words.argv());
    declareExample(line);
    // Must stop the test on failure, because the getters below rely on declarations that a failed
    // parse clears.
    ASSERT_TRUE(line.parse());
    EXPECT_TRUE(line.hasOption("out"));
    EXPECT_FALSE(line.hasOption("v"));
    EXPECT_TRUE(line.hasValues());
    EXPECT_EQ(line.value<std::string>(0), "a.txt");
    EXPECT_EQ(line.optionValue<std::string>("out"), "r.txt");

    // Only the first occurrence's words are reachable by index.
    const Outcome beyond = capture([&] { return line.optionValue<std::string>("out", 1).empty(); });
    EXPECT_TRUE(beyond.result);
    EXPECT_EQ(beyond.err, error("Cannot get option value by given index."));
    // Index 1 is past the single declared value. The getter reports this and returns an empty
    // string, so a caller can't tell the error from an empty word by the result alone.
    const Outcome noValue = capture([&] { return line.value<std::string>(1).empty(); });
    EXPECT_TRUE(noValue.result);
    EXPECT_EQ(noValue.err, error("Cannot get input value by given index."));
}

// Positional words are matched by position among themselves, with option words skipped. In "a -v b
// c" the flag takes no word, so a and b fill the two values and c is surplus.
TEST(CommandLine, PositionalValuesFillInDeclarationOrder)
{
    struct Case {
        const char* name;
        std::initializer_list<std::string> words;
        bool result;
        std::string first, second;
    };
    // The strings of the last row are never compared, since its parse fails. It also shows that a
    // bare program name goes through the normal checks once one of the values is optional.
    const Case cases[] = {
        {"both", {"prog", "a", "-v", "b", "c"}, true, "a", "b"},
        {"optional left out", {"prog", "a"}, true, "a", ""},
        {"empty command line reads on", {"prog"}, false, "", ""},
    };
    for (const Case& c : cases) {
        Words words(c.words);
        CommandLine line(words.argc(), words.argv());
        line.add_option("v", "verbose", 0, false);
        line.add_value("input", true);
        line.add_value("output", false);
        const Outcome outcome = capture([&] { return line.parse(); });
        EXPECT_EQ(outcome.result, c.result) << c.name;
        if (c.result) {
            EXPECT_EQ(outcome.err, "") << c.name;
            EXPECT_EQ(line.value<std::string>(0), c.first) << c.name;
            // A declared value that got no word reads as an empty string.
            EXPECT_EQ(line.value<std::string>(1), c.second) << c.name;
            // True only when all declared values have a word: with "a" alone it is false, although
            // the required one is there.
            EXPECT_EQ(line.hasValues(), !c.second.empty()) << c.name;
        } else {
            // One value is optional: no usage line; the required input is missing.
            EXPECT_EQ(outcome.err, error("Input value is required.")) << c.name;
        }
    }
}

// Without a required positional value, a bare program name is no error in itself. The outcome then
// hangs on the options alone: a required one gives its own report and no usage line, and otherwise
// parse() succeeds.
TEST(CommandLine, EmptyCommandLineWithoutRequiredValues)
{
    struct Case {
        const char* name;
        bool optionRequired;
        bool declareValue;
        bool result;
        std::string err;
    };
    const Case cases[] = {
        {"required option, no values", true, false, false, error("Option '-o' is required.")},
        {"required option, optional value", true, true, false, error("Option '-o' is required.")},
        {"nothing required", false, false, true, ""},
        {"optional value only", false, true, true, ""},
    };
    for (const Case& c : cases) {
        Words words{"prog"};
        CommandLine line(words.argc(), words.argv());
        line.add_option("o", "output", 1, c.optionRequired);
        if (c.declareValue)
            line.add_value("input", false);
        const Outcome outcome = capture([&] { return line.parse(); });
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(outcome.err, c.err) << c.name;
    }
}

// The word "-h" has no built-in meaning; add_help_option() gives it one. Undeclared it is an
// unknown option like any other.
TEST(CommandLine, WithoutHelpOptionTheHelpWordIsAnOption)
{
    {
        Words words{"prog", "-h"};
        CommandLine line(words.argc(), words.argv());
        line.add_option("v", "verbose", 0, false);
        const Outcome outcome = capture([&] { return line.parse(); });
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.err, error("Unknown option '-h'"));
    }
    {
        Words words{"prog", "-h"};
        CommandLine line(words.argc(), words.argv());
        // Declared as an ordinary option without values, the same word lets parse() succeed and
        // counts as given.
        line.add_option("h", "height", 0, false);
        EXPECT_TRUE(line.parse());
        EXPECT_TRUE(line.hasOption("h"));
    }
}

// After a failure the object can still be used: lookups report instead of breaking, and new
// declarations are accepted. The checks run in sequence on one parser, so their order matters.
TEST(CommandLine, FailedParseClearsDeclarationsButKeepsNameAndWidth)
{
    Words words{"prog", "-x"};
    CommandLine line(words.argc(), words.argv());
    declareExample(line);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(line.parse());
    // The text is not needed, but the capture has to end here or the next capture() could not
    // start.
    testing::internal::GetCapturedStderr();

    // "out" was declared before the parse, yet now gets the same report as a name that was never
    // declared.
    const Outcome lookup = capture([&] { return line.optionValue<int>("out") == 0; });
    EXPECT_TRUE(lookup.result);
    EXPECT_EQ(lookup.err, error("Cannot find '-out' option."));
    EXPECT_FALSE(line.hasOptionValue("out"));
    EXPECT_EQ(line.commandName(), "prog");

    // The name width of the cleared options still pads a new one.
    line.add_option("o", "one", 0, false);
    const Outcome help = capture([&] {
        line.print_help_message(1);
        return true;
    });
    // The width 3 comes from the cleared "out", so "o" is followed by two padding blanks and then
    // " : ". The usage line no longer names the input file, because that declaration is gone.
    EXPECT_EQ(help.err, "Usage: prog [options] \n\nOptions:\n-o   : one\n");
}

// Help can be printed without parsing first. Both parsers share one argv: the third constructor
// argument replaces the command name, while without it the first word is printed whole, path
// included.
TEST(CommandLine, HelpText)
{
    Words words{"/usr/bin/prog"};
    CommandLine named(words.argc(), words.argv(), "prog");
    declareExample(named);
    CommandLine bare(words.argc(), words.argv());
    struct Case {
        const char* name;
        // A reference, so the parsers must outlive the table. It is const because
        // showHelpMessage() has to work on a const parser.
        const CommandLine& line;
        CommandLine::HelpMessageMode mode;
        std::string expected;
    };
    // A negative mode prints nothing, 0 stops after the usage line, and 1 or 2 adds the options.
    // With nothing declared the "Options:" heading still appears.
    const Case cases[] = {
        {"full", named, 1, kHelp},
        {"usage only", named, 0, kUsage},
        {"nothing", named, -1, ""},
        {"no declarations, usage", bare, 0, "Usage: /usr/bin/prog [options] \n"},
        {"no declarations, full", bare, 2, "Usage: /usr/bin/prog [options] \n\nOptions:\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // Compared without masking, since help text carries no file or function line.
        c.line.showHelpMessage(c.mode);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << c.name;
    }
}

// Here the longest name has 8 characters, so "x" gets 7 padding blanks and "help" gets 4 before "
// : ". The help option comes last because it was declared last. A required option is marked as
// such, while the positional values a and b look alike although only a is required.
TEST(CommandLine, HelpTextPadsToTheLongestName)
{
    Words words{"prog"};
    CommandLine line(words.argc(), words.argv());
    line.add_option("x", "short", 0, false);
    line.add_option("longname", "long", 2, true);
    line.add_help_option("help");
    line.add_value("a", true);
    line.add_value("b", false);
    testing::internal::CaptureStderr();
    line.print_help_message(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Usage: prog [options] <a> <b> \n"
              "\n"
              "Options:\n"
              "-x        : short\n"
              "-longname : long [required]\n"
              "-help     : Output help message.\n");
}

// One option taking one word, given that word.
template <typename T>
T converted(const std::string& word)
{
    Words words{"prog", "-n", word};
    CommandLine line(words.argc(), words.argv());
    // The option takes the next word as its value, and ParseTable shows that an option word in
    // that place is refused. The blank before the negative numbers in the table below keeps those
    // words from starting with a dash.
    line.add_option("n", "number", 1, false);
    // ASSERT_TRUE can't be used here: it leaves the function with a bare return, and this one has
    // to return a T.
    EXPECT_TRUE(line.parse()) << word;
    return line.optionValue<T>("n", 0);
}

// Reads each word as six types. Numbers are taken from the front after skipping blanks, and the
// rest is ignored; a word without a leading number gives 0, and no conversion fails.
TEST(CommandLine, OptionValueConversions)
{
    struct Case {
        const char* word;
        int i;
        unsigned long ul;
        float f;
        double d;
        char c;
    };
    // "1e400" shows how the types differ: the integers stop at the "e" and give 1, while float and
    // double read the exponent and are held at their largest finite value instead of infinity. The
    // char column is the first character that is not blank, or '\0' if there is none.
    // 18446744073709551616 is 2 to the power 64, one more than a 64-bit unsigned long can hold, so
    // that column presumes this width.
    const Case cases[] = {
        {"42", 42, 42, 42.0f, 42.0, '4'},
        {"12abc", 12, 12, 12.0f, 12.0, '1'},
        {"abc", 0, 0, 0.0f, 0.0, 'a'},
        {"metropolis", 0, 0, 0.0f, 0.0, 'm'},
        {"", 0, 0, 0.0f, 0.0, '\0'},
        {"   ", 0, 0, 0.0f, 0.0, '\0'},
        {"  3.75x", 3, 3, 3.75f, 3.75, '3'},
        {"0.1", 0, 0, 0.1f, 0.1, '0'},
        // Out of range: the nearest limit of the type.
        {"99999999999", INT_MAX, 99999999999ul, 99999999999.0f, 99999999999.0, '9'},
        {"18446744073709551616", INT_MAX, ULONG_MAX, 18446744073709551616.0f,
         18446744073709551616.0, '1'},
        {"1e400", 1, 1, FLT_MAX, DBL_MAX, '1'},
        // A negative number, behind a blank, does not wrap for unsigned long.
        {" -5", -5, 0, -5.0f, -5.0, '-'},
        {" -99999999999", INT_MIN, 0, -99999999999.0f, -99999999999.0, '-'},
    };
    // Each conversion parses the word again with a new parser. The quotes in the messages make
    // blank and empty words visible.
    for (const Case& c : cases) {
        EXPECT_EQ(converted<int>(c.word), c.i) << '"' << c.word << '"';
        EXPECT_EQ(converted<unsigned long>(c.word), c.ul) << '"' << c.word << '"';
        // An exact comparison, so "0.1" must give the same float as the literal 0.1f; a result
        // that is merely close fails.
        EXPECT_EQ(converted<float>(c.word), c.f) << '"' << c.word << '"';
        EXPECT_EQ(converted<double>(c.word), c.d) << '"' << c.word << '"';
        EXPECT_EQ(converted<char>(c.word), c.c) << '"' << c.word << '"';
        // A string is the word unchanged, with leading blanks and trailing text kept.
        EXPECT_EQ(converted<std::string>(c.word), c.word);
    }
    // Reading up to the first blank, as a stream's >> does, would give only "two".
    EXPECT_EQ(converted<std::string>("two words "), "two words ");
}

// A failed lookup doesn't throw: it writes a report and returns the zero value of the requested
// type. On this command line -v takes no word, so -out is read as the next option and takes 7, and
// "a" fills the required input.
TEST(CommandLine, OptionValueErrorsGiveZeroValues)
{
    Words words{"prog", "-v", "-out", "7", "a"};
    CommandLine line(words.argc(), words.argv());
    declareExample(line);
    // Has to come before parse(). It is left off the command line on purpose of the first row,
    // which needs an option that is declared but not given.
    line.add_option("n", "count", 1, false);
    ASSERT_TRUE(line.parse());

    struct Case {
        const char* name;
        const char* option;
        std::size_t index;
        std::string err;
    };
    // An option that was not given and one that was never declared get the same report. An option
    // that was given without values, or with too few for the index, gets the index report instead.
    const Case cases[] = {
        {"declared, not given", "n", 0, error("Cannot find '-n' option.")},
        {"undeclared", "zzz", 0, error("Cannot find '-zzz' option.")},
        {"no values", "v", 0, error("Cannot get option value by given index.")},
        {"index past count", "out", 1, error("Cannot get option value by given index.")},
    };
    for (const Case& c : cases) {
        // The report text is compared for the string type only. The other types check the zero
        // value, and their capture keeps the expected reports out of the test output.
        const Outcome asString =
            capture([&] { return line.optionValue<std::string>(c.option, c.index).empty(); });
        EXPECT_TRUE(asString.result) << c.name;
        EXPECT_EQ(asString.err, c.err) << c.name;
        EXPECT_TRUE(capture([&] { return line.optionValue<int>(c.option, c.index) == 0; }).result)
            << c.name;
        EXPECT_TRUE(capture([&] { return line.optionValue<char>(c.option, c.index) == '\0'; })
                        .result)
            << c.name;
        EXPECT_TRUE(
            capture([&] { return line.optionValue<double>(c.option, c.index) == 0.0; }).result)
            << c.name;
    }
    // Without an index the first word is read.
    EXPECT_EQ(line.optionValue<int>("out"), 7);
    // The two questions differ: hasOptionValue() is true for "n" because it is declared to take a
    // word, though it was not given, and false for "v", which was given but takes none.
    // hasOption() tells whether the option was given.
    EXPECT_TRUE(line.hasOptionValue("n"));
    EXPECT_FALSE(line.hasOption("n"));
    EXPECT_FALSE(line.hasOptionValue("v"));
    EXPECT_FALSE(line.hasOptionValue("zzz"));
}

// Works on an Option without a parser, which makes it easy to store fewer words than the declared
// count.
TEST(CommandLine, OptionValueIndexIsCheckedAgainstTheWordsRead)
{
    CommandLine::Option option("size", "width and height", 2, false);
    option.setValue("640");
    // One stored word is enough to count as given, even though two are declared.
    EXPECT_TRUE(option.isGiven());
    EXPECT_EQ(option.value<int>(0), 640);

    struct Case {
        const char* name;
        std::size_t index;
        std::string err;
    };
    // There are two limits, and the number in the message tells which one was hit. Index 2 fails
    // against the declared count of 2; index 1 passes that, but fails against the single word
    // stored.
    const Case cases[] = {
        {"past the value count", 2, error("Option '-size' has only 2 values.")},
        {"word never read", 1, error("Option '-size' has only 1 values.")},
    };
    for (const Case& c : cases) {
        const Outcome outcome = capture([&] { return option.value<int>(c.index) == 0; });
        EXPECT_TRUE(outcome.result) << c.name;
        EXPECT_EQ(outcome.err, c.err) << c.name;
    }
}

// Unlike parse(), read() does not check required options or values and ends quietly at a word it
// can't use, still returning true. Of these rows only the one with the help word gives false.
TEST(CommandLine, ReadIsLenient)
{
    struct Case {
        const char* name;
        std::initializer_list<std::string> words;
        bool result;
        std::string err;
        bool sizeGiven;
        std::string input;
    };
    // In "skip in" the first word takes the place of the optional value but is not kept, and "in"
    // lands in the second. After "-x" nothing more is read, so both values stay empty, yet a help
    // word behind it is still found. In the "-size" row 640 is stored before -v cuts the option
    // short, so it counts as given.
    const Case cases[] = {
        {"nothing required is checked", {"prog", "-v"}, true, "", false, ""},
        {"optional value drops its word", {"prog", "skip", "in"}, true, "", false, "in"},
        {"stops at an unknown option", {"prog", "-x", "skip", "in"}, true, "", false, ""},
        {"stops at missing values", {"prog", "-size", "640", "-v", "skip", "in"}, true, "",
         true, ""},
        {"help still wins", {"prog", "-x", "-h"}, false, "Usage: prog [options] <opt> <in> \n"
                                                         "\nOptions:\n"
                                                         "-h    : Output help message.\n"
                                                         "-size : size\n"
                                                         "-v    : verbose\n",
         false, ""},
    };
    for (const Case& c : cases) {
        Words words(c.words);
        CommandLine line(words.argc(), words.argv());
        line.add_help_option("h");
        line.add_option("size", "size", 2, false);
        line.add_option("v", "verbose", 0, false);
        line.add_value("opt", false);
        line.add_value("in", true);
        const Outcome outcome = capture([&] { return line.read(); });
        EXPECT_EQ(outcome.result, c.result) << c.name;
        EXPECT_EQ(outcome.err, c.err) << c.name;
        // The help row ends here; its lookups are not part of this test.
        if (!c.result)
            continue;
        EXPECT_EQ(line.hasOption("size"), c.sizeGiven) << c.name;
        // Empty in each row that gets here, even where "skip" stood in its place.
        EXPECT_EQ(line.value<std::string>(0), "") << c.name;
        EXPECT_EQ(line.value<std::string>(1), c.input) << c.name;
    }

    // A reading stopped halfway leaves the option with fewer words than
    // its count; the missing word is reported, not read.
    Words words{"prog", "-size", "640", "-v"};
    CommandLine line(words.argc(), words.argv());
    line.add_option("size", "size", 2, false);
    line.add_option("v", "verbose", 0, false);
    // Succeeds although -size is one word short; parse() refuses such a line.
    ASSERT_TRUE(line.read());
    EXPECT_EQ(line.optionValue<int>("size", 0), 640);
    // The reading ended at -v before the flag itself was recorded.
    EXPECT_FALSE(line.hasOption("v"));
    // Index 1 is within the declared count of 2, so only the check against the words really stored
    // can catch it.
    const Outcome missing = capture([&] { return line.optionValue<int>("size", 1) == 0; });
    EXPECT_TRUE(missing.result);
    EXPECT_EQ(missing.err, error("Option '-size' has only 1 values."));
}

// The count passed in is an upper limit. Here it says 4, but the third entry is null, so two words
// are read. A null argv gives no words at all and an empty command name, whatever the count.
TEST(CommandLine, ArgvEndsAtItsFirstNullEntry)
{
    // Arrays, because argv holds char* and a string literal does not convert to that.
    char name[] = "prog";
    char flag[] = "-v";
    char* argv[] = {name, flag, nullptr, nullptr};
    CommandLine line(4, argv);
    line.add_option("v", "verbose", 0, false);
    EXPECT_TRUE(line.parse());
    EXPECT_TRUE(line.hasOption("v"));

    CommandLine none(3, nullptr);
    none.add_option("v", "verbose", 0, false);
    // Succeeds since the one option is optional and no positional value is declared.
    EXPECT_TRUE(none.parse());
    EXPECT_EQ(none.commandName(), "");
}

// Each Argument owns its text, so changing the source afterwards must not show through, whether it
// was a buffer, a copy or an assignment.
TEST(CommandLine, ArgumentCopiesItsText)
{
    char text[] = "r.txt";
    CommandLine::Argument word(text);
    text[0] = 'X';
    EXPECT_STREQ(word.data(), "r.txt");
    EXPECT_EQ(word.length(), 5u);

    CommandLine::Argument copy(word);
    // Different addresses prove that the two don't share one buffer.
    EXPECT_NE(copy.data(), word.data());
    EXPECT_STREQ(copy.data(), "r.txt");

    CommandLine::Argument assigned;
    EXPECT_STREQ(assigned.data(), "");
    EXPECT_EQ(assigned.length(), 0u);
    // Taken before word changes on the next line; the checks after that show that assigned kept
    // the old text.
    assigned = word;
    word = "longer text";
    EXPECT_STREQ(assigned.data(), "r.txt");
    EXPECT_STREQ(word.data(), "longer text");
    EXPECT_EQ(word.length(), 11u);

    // Assigning a word to itself, or its own tail, keeps the text sound.
    const CommandLine::Argument& self = word;
    word = self;
    EXPECT_STREQ(word.data(), "longer text");
    // The source lies inside word's own buffer: 7 characters into "longer text" is "text". The
    // assignment has to copy it before the old buffer is released or overwritten.
    word = word.data() + 7;
    EXPECT_STREQ(word.data(), "text");
    EXPECT_EQ(word.length(), 4u);

    // A null pointer is stored as empty text, so data() can still be read as a string.
    word = static_cast<const char*>(nullptr);
    EXPECT_STREQ(word.data(), "");
    EXPECT_EQ(word.length(), 0u);
}

// Equality looks at one key: the name of an option, the description of a value. Differing
// descriptions, value counts and required flags are ignored, while upper and lower case differ.
TEST(CommandLine, OptionsAndValuesCompareByNameAndDescription)
{
    using Option = CommandLine::Option;
    using Value = CommandLine::Value;
    EXPECT_TRUE(Option("out", "a", 1, true) == Option("out", "b", 0, false));
    EXPECT_FALSE(Option("out", "a", 1, true) == Option("outx", "a", 1, true));
    EXPECT_TRUE(Value("input", true) == Value("input", false));
    EXPECT_FALSE(Value("input", true) == Value("Input", true));

    struct Case {
        const char* name;
        std::string a, b;
        bool less;
    };
    // The byte 0xff counts as 255 and sorts after 'a', which is 97; compared as signed char it
    // would be -1 and sort before it. 'B' is 66, hence before 'a'.
    const Case cases[] = {
        {"prefix first", "ab", "abc", true},
        {"longer after", "abc", "ab", false},
        {"equal", "ab", "ab", false},
        {"bytes unsigned", "a", "\xff", true},
        {"upper before lower", "B", "a", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Option(c.a, "", 0, false) < Option(c.b, "", 0, false), c.less) << c.name;
        EXPECT_EQ(Value(c.a, true) < Value(c.b, true), c.less) << c.name;
    }
}

// The defaults are opposite: an Option starts as not required, a Value as required.
TEST(CommandLine, NestedClassDefaultsAndCopies)
{
    const CommandLine::Option option;
    EXPECT_EQ(option.name(), "");
    EXPECT_EQ(option.nvalues(), 0u);
    EXPECT_FALSE(option.isRequired());
    EXPECT_FALSE(option.isGiven());

    CommandLine::Value value;
    EXPECT_TRUE(value.isRequired());
    EXPECT_FALSE(value.isGiven());
    value.setValue("12");
    CommandLine::Value copy = value;
    // Changes the original after copying; the copy must still read 12.
    value.setValue("13");
    EXPECT_TRUE(copy.isGiven());
    EXPECT_EQ(copy.value<int>(), 12);

    CommandLine::Option given("n", "n", 1, false);
    given.setValue("5");
    CommandLine::Option copied(given);
    given.setValue("6");
    // Stops the test on a wrong size, because the next line reads element 0.
    ASSERT_EQ(copied.values().size(), 1u);
    EXPECT_STREQ(copied.values()[0].data(), "5");
    EXPECT_TRUE(copied.isGiven());
}

// A program's option record: declares, parses, and ends the program itself.
class ProgramOptions : public CommandLine {
public:
    // The base class gets argv first, then the body declares, parses and reads in that order. The
    // default port is already set when the body starts.
    ProgramOptions(int argc, char** argv) : CommandLine(argc, argv)
    {
        add_help_option("h");
        add_option("p", "port", 1, false);
        // parse() has already written its help or error text, so nothing more is printed here.
        // Help ends with status 1 as well, because it also returns false.
        if (!parse())
            std::exit(1);
        // Without this check a missing -p would cause an error report, and the returned 0 would
        // replace the default.
        if (hasOption("p"))
            port = optionValue<int>("p", 0);
    }
    int port = 60000;
};

// EXPECT_EXIT runs its statement in a child process, so std::exit ends only that child, and then
// matches the pattern against the child's stderr.
TEST(CommandLineDeathTest, CallerEndsTheProgramOnFailure)
{
    {
        Words words{"server", "-p", "6000"};
        ProgramOptions options(words.argc(), words.argv());
        EXPECT_EQ(options.port, 6000);
        // The derived class does not override the name, so it still reads as the base class.
        EXPECT_STREQ(options.className(), "orvi::CommandLine");
    }
    Words help{"server", "-h"};
    // The pattern is a regular expression, hence the escaped brackets. Both names have one
    // character, so "-h" gets no padding.
    EXPECT_EXIT(ProgramOptions(help.argc(), help.argv()), testing::ExitedWithCode(1),
                "Usage: server \\[options\\] \n\nOptions:\n-h : ");
    Words unknown{"server", "-q"};
    EXPECT_EXIT(ProgramOptions(unknown.argc(), unknown.argv()), testing::ExitedWithCode(1),
                "Unknown option '-q'");
}

} // namespace
