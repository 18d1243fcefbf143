// A program's declared options and positional values, read from its
// arguments; prints the usage line and help text to standard error and
// hands out option values converted to the type asked for.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvi {

class CommandLine {
public:
    /// How much the help text shows: negative nothing, 0 the usage line,
    /// positive the usage line and the option list.
    using HelpMessageMode = int;

    /// One command-line word, held as an owned, zero-terminated copy.
    class Argument {
    public:
        Argument();
        /// Copies `text`; a null pointer gives an empty word.
        Argument(const char* text);
        Argument(const Argument& other);
        Argument& operator=(const Argument& other);
        Argument& operator=(const char* text);
        virtual ~Argument();

        std::size_t length() const { return m_length; }
        /// The word's characters; "" for a word that holds no text.
        const char* data() const { return m_text ? m_text : ""; }

    private:
        // Replaces the text by a copy of `length` characters of `text`;
        // reports "Cannot allocate memory." and leaves the word empty when
        // no buffer can be had.
        void assign(const char* text, std::size_t length);

        std::size_t m_length;
        char* m_text;
    };

    /// One declared option and the words read for it.
    class Option {
    public:
        Option();
        Option(const std::string& name, const std::string& description, std::size_t nvalues,
               bool is_required);
        Option(const Option& other) = default;
        Option& operator=(const Option& other) = default;
        virtual ~Option();

        const std::string& name() const { return m_name; }
        const std::string& description() const { return m_description; }
        /// Number of words that follow the option word.
        std::size_t nvalues() const { return m_nvalues; }
        bool isRequired() const { return m_isRequired; }
        bool isGiven() const { return m_isGiven; }
        /// The words read for the option; each occurrence appends its words.
        const std::vector<Argument>& values() const { return m_values; }

        /// Marks the option as given.
        void given() { m_isGiven = true; }
        /// Appends a copy of `word` to the values and marks the option given.
        void setValue(const Argument& word);

        /// The index-th word converted to T; reports "Option '-NAME' has only
        /// N values." and answers T's zero value when the index is not below
        /// the value count or names a word that was never read.
        /// Built for std::string, int, float, char, double, unsigned long.
        template <typename T>
        T value(std::size_t index) const;

    private:
        std::string m_name;
        std::string m_description;
        std::size_t m_nvalues;
        bool m_isRequired;
        bool m_isGiven;
        std::vector<Argument> m_values;
    };

    /// One declared positional value.
    class Value {
    public:
        Value();
        Value(const std::string& description, bool is_required);
        Value(const Value& other) = default;
        Value& operator=(const Value& other) = default;
        virtual ~Value();

        const std::string& description() const { return m_description; }
        bool isRequired() const { return m_isRequired; }
        bool isGiven() const { return m_isGiven; }

        /// Stores a copy of `word` and marks the value given.
        void setValue(const char* word);

        /// The stored word converted as an option's word is; T's zero value
        /// when nothing was stored. Built for the same types as Option::value.
        template <typename T>
        T value() const;

    private:
        std::string m_description;
        bool m_isRequired;
        bool m_isGiven;
        Argument m_value;
    };

    /// Keeps argc and argv (not copied); the command name is argv[0].
    CommandLine(int argc, char** argv);
    CommandLine(int argc, char** argv, const std::string& command_name);

    /// "orvi::CommandLine".
    virtual const char* className() const;
    virtual ~CommandLine();

    /// Declares the help option: the word "-" + name asks for the help text.
    void add_help_option(const std::string& name);
    void addHelpOption(const std::string& name) { add_help_option(name); }
    /// Declares an option followed by `nvalues` words; names are not checked.
    void add_option(const std::string& name, const std::string& description,
                    std::size_t nvalues, bool is_required);
    void addOption(const std::string& name, const std::string& description,
                   std::size_t nvalues, bool is_required)
    {
        add_option(name, description, nvalues, is_required);
    }
    /// Declares a positional value, filled in declaration order.
    void add_value(const std::string& description, bool is_required);
    void addValue(const std::string& description, bool is_required)
    {
        add_value(description, is_required);
    }

    /// Reads the arguments against the declaration. False, after the usage
    /// line, the help text or an error report, with the object cleared.
    bool parse();
    /// Lenient reading: stops silently at an unknown option or missing
    /// values and checks nothing required; false only after printing the
    /// usage line or the help text.
    bool read();
    /// Drops all words, declared options and declared values; the command
    /// name, the help option and the name width stay.
    void clear();

    /// An option of that name is declared and was given.
    bool hasOption(const std::string& name) const;
    /// An option of that name is declared with at least one value.
    bool hasOptionValue(const std::string& name) const;
    /// The index-th word of a given option converted to T; reports an error
    /// and answers T's zero value when the option is unknown or not given,
    /// or the index is not below its value count. Built for std::string,
    /// int, float, char, double and unsigned long.
    template <typename T>
    T optionValue(const std::string& name, std::size_t index = 0) const;
    /// The word stored in the index-th declared positional value, converted
    /// as optionValue does; reports an error and answers T's zero value when
    /// no such value is declared.
    template <typename T>
    T value(std::size_t index) const;

    std::size_t noptions() const { return m_options.size(); }
    std::size_t nvalues() const { return m_values.size(); }
    /// At least one positional value is declared and all of them were given.
    bool hasValues() const;

    int argc() const { return m_argc; }
    char** argv() const { return m_argv; }
    const std::string& commandName() const { return m_commandName; }

    /// Prints the usage line and, for a positive mode, the option list.
    void print_help_message(HelpMessageMode mode) const;
    void showHelpMessage(HelpMessageMode mode) const { print_help_message(mode); }

private:
    // Steps shared by parse and read: the usage line on an empty command
    // line, then copying argv while watching for the help word. False when
    // the usage line or help text was printed (the object is then cleared).
    bool copyArguments();

    // Position in the option list of the first option named by the word at
    // `position` without its first character; noptions() when none.
    std::size_t find_option(std::size_t position) const;
    // Steps past the option word at `position` and takes the option's words;
    // false when the list ends or a word begins with "-" first.
    bool read_option_values(std::size_t& position, std::size_t option);
    bool is_option(std::size_t position) const;
    std::string get_option_name(std::size_t position) const;
    bool is_help_option(const char* word) const;
    // The first declared option of that name, or null.
    const Option* findOption(const std::string& name) const;

    int m_argc;
    char** m_argv;
    std::string m_commandName;
    std::size_t m_nameWidth;
    bool m_noHelpOption;
    std::string m_helpOptionName;
    std::vector<Argument> m_arguments;
    std::vector<Option> m_options;
    std::vector<Value> m_values;
};

/// Options compare by name, values by description.
bool operator==(const CommandLine::Option& a, const CommandLine::Option& b);
bool operator==(const CommandLine::Value& a, const CommandLine::Value& b);
/// Byte-wise order (as unsigned bytes, a prefix first) of the names or descriptions.
bool operator<(const CommandLine::Option& a, const CommandLine::Option& b);
bool operator<(const CommandLine::Value& a, const CommandLine::Value& b);

} // namespace orvi
