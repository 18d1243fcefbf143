/*
 * Sorts the words of a command line into declared options and positional values, and converts them
 * to a type only when one is asked for. Declarations come first, then a single parse or read:
 * copyArguments fills the word list, and a loop walks it by position, with read_option_values
 * moving that position past an option's words. parse reports errors and checks what is required,
 * while read keeps whatever it got before it stopped. A false result means the declarations are
 * gone too, so another attempt has to declare them again.
 */
#include "lib/core/CommandLine.h"

#include "lib/core/Message.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <locale>
#include <new>
#include <sstream>
#include <type_traits>

namespace orvi {

namespace {

// The option-value types the library is built for.
#define ORVI_FOR_EACH_OPTION_VALUE_TYPE(X) \
    X(std::string) X(int) X(float) X(char) X(double) X(unsigned long)

// As int, "42px" gives 42 and "px" gives 0. As char, the first character that is not white space
// is taken, so "7" gives the character '7', not the number 7.
template <typename T>
T convertWord(const char* word)
{
    // Strings bypass the stream because extraction would stop at the first blank: "a b" must stay
    // whole.
    if constexpr (std::is_same_v<T, std::string>) {
        return std::string(word);
    } else {
        // Formatted extraction: leading white space skipped, the longest
        // prefix that forms a T converted, the rest ignored. A word without
        // such a prefix leaves the zero value; a number out of T's range
        // gives T's nearest limit.
        std::istringstream in(word);
        // Keeps '.' as the decimal point whatever the program's global locale is.
        in.imbue(std::locale::classic());
        // Extracting a char from an empty word leaves the target untouched, so it must start at
        // zero.
        T result{};
        in >> result;
        if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
            // Extraction would wrap a negative number round to a huge one.
            const char* p = word;
            // Blanks are skipped as the extraction skips them, so " -3" also gives 0. The cast is
            // needed because isspace is undefined for negative char values.
            while (std::isspace(static_cast<unsigned char>(*p)))
                ++p;
            if (*p == '-')
                result = 0;
        }
        return result;
    }
}

void writeLine(const std::string& line)
{
    // Written by length and not as a format string, so a '%' in a description comes out as it is.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace

// --- Argument ---------------------------------------------------------------

CommandLine::Argument::Argument() : m_length(0), m_text(nullptr) {}

CommandLine::Argument::Argument(const char* text) : m_length(0), m_text(nullptr)
{
    // For null the buffer stays null and nothing is allocated; data() then answers "".
    if (text)
        assign(text, std::strlen(text));
}

CommandLine::Argument::Argument(const Argument& other) : m_length(0), m_text(nullptr)
{
    // Each word owns its buffer, so the copy must be deep: with a shared pointer both destructors
    // would delete it. Vectors of words copy them this way when they grow, as the class has no
    // move constructor.
    if (other.m_text)
        assign(other.m_text, other.m_length);
}

CommandLine::Argument& CommandLine::Argument::operator=(const Argument& other)
{
    // assign would survive self-assignment, so the test only saves a needless copy.
    if (this != &other) {
        if (other.m_text)
            assign(other.m_text, other.m_length);
        else
            assign("", 0);
    }
    return *this;
}

CommandLine::Argument& CommandLine::Argument::operator=(const char* text)
{
    if (text)
        assign(text, std::strlen(text));
    else
        assign("", 0);
    return *this;
}

CommandLine::Argument::~Argument()
{
    delete[] m_text;
}

void CommandLine::Argument::assign(const char* text, std::size_t length)
{
    // The new copy is made before the old buffer goes, so `text` may point
    // into this word.
    char* copy = new (std::nothrow) char[length + 1];
    // The old text is given up as well, so a failed assignment leaves an empty word and not the
    // previous one.
    if (!copy) {
        ORVI_ERROR("Cannot allocate memory.");
        delete[] m_text;
        m_text = nullptr;
        m_length = 0;
        return;
    }
    // Exactly `length` characters are copied, so the terminator has to be added by hand.
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    delete[] m_text;
    m_text = copy;
    m_length = length;
}

// --- Option -----------------------------------------------------------------

CommandLine::Option::Option() : m_nvalues(0), m_isRequired(false), m_isGiven(false) {}

CommandLine::Option::Option(const std::string& name, const std::string& description,
                            std::size_t nvalues, bool is_required)
    : m_name(name),
      m_description(description),
      m_nvalues(nvalues),
      m_isRequired(is_required),
      m_isGiven(false)
{
}

CommandLine::Option::~Option() = default;

void CommandLine::Option::setValue(const Argument& word)
{
    // A repeated option keeps collecting: with two words per option, "-p 1 2 -p 3 4" stores four.
    // value() accepts only indices below the declared count, so it answers from the first
    // occurrence, while values() shows all four.
    m_values.push_back(word);
    m_isGiven = true;
}

template <typename T>
T CommandLine::Option::value(std::size_t index) const
{
    if (index >= m_nvalues) {
        ORVI_ERROR("Option '-%s' has only %zu values.", m_name.c_str(), m_nvalues);
        return T();
    }
    // A lenient read may stop before all of an option's words were taken.
    if (index >= m_values.size()) {
        ORVI_ERROR("Option '-%s' has only %zu values.", m_name.c_str(), m_values.size());
        return T();
    }
    return convertWord<T>(m_values[index].data());
}

// --- Value ------------------------------------------------------------------

CommandLine::Value::Value() : m_isRequired(true), m_isGiven(false) {}

CommandLine::Value::Value(const std::string& description, bool is_required)
    : m_description(description), m_isRequired(is_required), m_isGiven(false)
{
}

CommandLine::Value::~Value() = default;

void CommandLine::Value::setValue(const char* word)
{
    m_value = word;
    m_isGiven = true;
}

template <typename T>
T CommandLine::Value::value() const
{
    // data() is never null, so an unset value converts like an empty word.
    return convertWord<T>(m_value.data());
}

// --- CommandLine ------------------------------------------------------------

CommandLine::CommandLine(int argc, char** argv)
    : CommandLine(argc, argv, argv && argv[0] ? argv[0] : "")
{
}

// The name "h" has no effect while m_noHelpOption is true: until add_help_option is called, "-h"
// is looked up like any other option word.
CommandLine::CommandLine(int argc, char** argv, const std::string& command_name)
    : m_argc(argc),
      m_argv(argv),
      m_commandName(command_name),
      m_nameWidth(0),
      m_noHelpOption(true),
      m_helpOptionName("h")
{
}

const char* CommandLine::className() const
{
    return "orvi::CommandLine";
}

CommandLine::~CommandLine() = default;

void CommandLine::add_help_option(const std::string& name)
{
    m_helpOptionName = name;
    m_noHelpOption = false;
    // Declared as an ordinary option too, so that it appears in the help list. The word itself is
    // caught earlier, in copyArguments. A second call changes the word that is caught, but the
    // earlier name stays declared.
    add_option(name, "Output help message.", 0, false);
}

void CommandLine::add_option(const std::string& name, const std::string& description,
                             std::size_t nvalues, bool is_required)
{
    // The extra one stands for the leading dash.
    if (name.size() + 1 > m_nameWidth)
        m_nameWidth = name.size() + 1;
    m_options.emplace_back(name, description, nvalues, is_required);
}

void CommandLine::add_value(const std::string& description, bool is_required)
{
    m_values.emplace_back(description, is_required);
}

bool CommandLine::copyArguments()
{
    if (m_argc == 1 && !m_values.empty()) {
        bool allRequired = true;
        for (const Value& value : m_values)
            allRequired = allRequired && value.isRequired();
        // A single optional value is enough to let an empty command line through to the normal
        // reading.
        if (allRequired) {
            // Must come before clear, since the text is built from the declarations that clear
            // drops.
            print_help_message(0);
            clear();
            return false;
        }
    }
    // argv ends at its first null entry, whatever argc says.
    for (int i = 1; m_argv && i < m_argc && m_argv[i]; ++i) {
        // Tested on every word before any option is interpreted, so help wins even where an
        // option's word is expected, as in "-o -h".
        if (is_help_option(m_argv[i])) {
            print_help_message(1);
            clear();
            return false;
        }
        m_arguments.emplace_back(m_argv[i]);
    }
    return true;
}

bool CommandLine::parse()
{
    if (!copyArguments())
        return false;

    std::size_t cursor = 0;
    // The loop header has no increment because each branch moves the position itself.
    // read_option_values steps past at least the option word, so the loop always ends.
    for (std::size_t position = 0; position < m_arguments.size();) {
        if (!is_option(position)) {
            // Surplus words are dropped silently: with one declared value, "a b" stores a and
            // ignores b.
            if (cursor < m_values.size())
                m_values[cursor++].setValue(m_arguments[position].data());
            ++position;
            continue;
        }
        const std::size_t option = find_option(position);
        // An index equal to the list size means that no option has this name.
        if (option == m_options.size()) {
            // Reported before clear, because the message reads the word list that clear empties;
            // the report below needs the option list in the same way.
            ORVI_ERROR("Unknown option '%s'", m_arguments[position].data());
            clear();
            return false;
        }
        if (!read_option_values(position, option)) {
            ORVI_ERROR("%zu values is required for the option '-%s'",
                       m_options[option].nvalues(), m_options[option].name().c_str());
            clear();
            return false;
        }
    }

    // Checked only after the whole list is read, as options may come in any order and between
    // positional words. Options go before values, so a missing option is the one reported when
    // both are missing.
    for (const Option& option : m_options) {
        if (option.isRequired() && !option.isGiven()) {
            ORVI_ERROR("Option '-%s' is required.", option.name().c_str());
            clear();
            return false;
        }
    }
    for (const Value& value : m_values) {
        if (value.isRequired() && !value.isGiven()) {
            ORVI_ERROR("Input value is required.");
            clear();
            return false;
        }
    }
    return true;
}

bool CommandLine::read()
{
    if (!copyArguments())
        return false;

    std::size_t cursor = 0;
    for (std::size_t position = 0; position < m_arguments.size();) {
        if (!is_option(position)) {
            // Only required values take a word; an optional one lets it go.
            if (cursor < m_values.size()) {
                // The cursor moves on even when the word is not stored: with an optional value
                // declared before a required one, "a b" drops a and stores b.
                Value& value = m_values[cursor++];
                if (value.isRequired())
                    value.setValue(m_arguments[position].data());
            }
            ++position;
            continue;
        }
        const std::size_t option = find_option(position);
        // Words already taken stay stored: for an option of two words, "-p 1" at the end leaves it
        // given with one word. Everything after the stopping point is left unread.
        if (option == m_options.size() || !read_option_values(position, option))
            break;
    }
    return true;
}

void CommandLine::clear()
{
    m_arguments.clear();
    m_options.clear();
    m_values.clear();
}

bool CommandLine::hasOption(const std::string& name) const
{
    const Option* option = findOption(name);
    return option && option->isGiven();
}

bool CommandLine::hasOptionValue(const std::string& name) const
{
    const Option* option = findOption(name);
    return option && option->nvalues() > 0;
}

template <typename T>
T CommandLine::optionValue(const std::string& name, std::size_t index) const
{
    const Option* option = findOption(name);
    // An undeclared option and one that was not given get the same report, so hasOption is the way
    // to ask without causing an error.
    if (!option || !option->isGiven()) {
        ORVI_ERROR("Cannot find '-%s' option.", name.c_str());
        return T();
    }
    // An option declared without words always ends here, even for index 0; its presence is read
    // with hasOption.
    if (index >= option->nvalues()) {
        ORVI_ERROR("Cannot get option value by given index.");
        return T();
    }
    return option->value<T>(index);
}

template <typename T>
T CommandLine::value(std::size_t index) const
{
    if (index >= m_values.size()) {
        ORVI_ERROR("Cannot get input value by given index.");
        return T();
    }
    // A declared value that received no word gives the zero value without a report.
    return m_values[index].value<T>();
}

bool CommandLine::hasValues() const
{
    // Without this test the loop would answer true for an empty list. Optional values count as
    // well, and read leaves those ungiven, so after read the answer is false whenever one is
    // declared.
    if (m_values.empty())
        return false;
    for (const Value& value : m_values) {
        if (!value.isGiven())
            return false;
    }
    return true;
}

void CommandLine::print_help_message(HelpMessageMode mode) const
{
    if (mode < 0)
        return;

    // With the command name "tool" and values described as "in" and "out", this gives "Usage: tool
    // [options] <in> <out> ". Optional values look the same as required ones.
    std::string usage = "Usage: " + m_commandName + " [options] ";
    for (const Value& value : m_values)
        usage += "<" + value.description() + "> ";
    writeLine(usage + "\n");
    if (mode == 0)
        return;

    writeLine("\n");
    writeLine("Options:\n");
    for (const Option& option : m_options) {
        std::string line = "-" + option.name();
        // Pads to one column beyond the widest option so that the colons line up: with "h" and
        // "file" the width is 5, and both "-h" and "-file" are filled to 6 characters.
        if (line.size() < m_nameWidth + 1)
            line.append(m_nameWidth + 1 - line.size(), ' ');
        line += ": " + option.description();
        if (option.isRequired())
            line += " [required]";
        writeLine(line + "\n");
    }
}

std::size_t CommandLine::find_option(std::size_t position) const
{
    const std::string name = get_option_name(position);
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        // The first match wins here as in findOption, so of two options with the same name only
        // the first receives words and answers queries.
        if (m_options[i].name() == name)
            return i;
    }
    return m_options.size();
}

bool CommandLine::read_option_values(std::size_t& position, std::size_t option)
{
    // The position belongs to the caller's loop, so it is left at the first word not taken, also
    // on failure.
    ++position;
    Option& target = m_options[option];
    if (target.nvalues() == 0) {
        target.given();
        return true;
    }
    for (std::size_t k = 0; k < target.nvalues(); ++k) {
        // A word beginning with '-' ends the option's words early, so "-p 1 -q" fails when "-p"
        // takes two.
        if (position >= m_arguments.size() || is_option(position))
            return false;
        target.setValue(m_arguments[position]);
        ++position;
    }
    return true;
}

bool CommandLine::is_option(std::size_t position) const
{
    // Only the first character counts, so "-5" is an option word and cannot serve as a value. An
    // empty word shows its terminator here and is positional.
    return m_arguments[position].data()[0] == '-';
}

std::string CommandLine::get_option_name(std::size_t position) const
{
    const Argument& word = m_arguments[position];
    // Without the length test, an empty word would make length - 1 wrap to a huge count. Only one
    // dash is removed: "--size" looks for an option named "-size".
    return word.length() > 0 ? std::string(word.data() + 1, word.length() - 1) : std::string();
}

bool CommandLine::is_help_option(const char* word) const
{
    // The test for '-' also keeps an empty word from being read past its terminator. The name must
    // match whole: with "h" declared, "-help" is not the help word.
    return !m_noHelpOption && word[0] == '-' && m_helpOptionName == word + 1;
}

const CommandLine::Option* CommandLine::findOption(const std::string& name) const
{
    for (const Option& option : m_options) {
        if (option.name() == name)
            return &option;
    }
    return nullptr;
}

bool operator==(const CommandLine::Option& a, const CommandLine::Option& b)
{
    return a.name() == b.name();
}

bool operator==(const CommandLine::Value& a, const CommandLine::Value& b)
{
    return a.description() == b.description();
}

// std::string compares its characters as unsigned bytes, a prefix first.
bool operator<(const CommandLine::Option& a, const CommandLine::Option& b)
{
    return a.name() < b.name();
}

bool operator<(const CommandLine::Value& a, const CommandLine::Value& b)
{
    return a.description() < b.description();
}

// The member templates are defined in this source file and not in the header, so callers can link
// only against the types instantiated here. Supporting another type means adding it to
// ORVI_FOR_EACH_OPTION_VALUE_TYPE.
#define ORVI_INSTANTIATE(T)                                                              \
    template T CommandLine::Option::value<T>(std::size_t) const;                  \
    template T CommandLine::Value::value<T>() const;                              \
    template T CommandLine::optionValue<T>(const std::string&, std::size_t) const; \
    template T CommandLine::value<T>(std::size_t) const;
ORVI_FOR_EACH_OPTION_VALUE_TYPE(ORVI_INSTANTIATE)
#undef ORVI_INSTANTIATE
#undef ORVI_FOR_EACH_OPTION_VALUE_TYPE

} // namespace orvi
