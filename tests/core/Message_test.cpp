/*
 * Checks the text that a message object writes to stderr when it is called like printf, and what
 * happens for silent and assert messages. Most tests go through one helper that captures stderr
 * around a single report and returns the text for an exact comparison. The terminal test instead
 * points the stderr descriptor at a pseudo-terminal, and the assert test lets a child process die.
 */
#include "lib/core/Message.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string report(orvi::Message::MessageType type, int line, bool silent, const char* format,
                   const char* arg = nullptr)
{
    // Capturing has to start before the report and end after it. A text without an argument goes
    // through "%s", so "100%" is printed as it stands and not read as a conversion.
    testing::internal::CaptureStderr();
    orvi::Message message(type, "volume.cpp", line, "void f(int)", silent);
    if (arg)
        message(format, arg);
    else
        message("%s", format);
    return testing::internal::GetCapturedStderr();
}

TEST(Message, WritesTagTextFileAndFunctionLines)
{
    struct Case {
        const char* name;
        orvi::Message::MessageType type;
        int line;
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        {"error", orvi::Message::Error, 246, "Input object is not a point object.",
         "ORVI ERROR: Input object is not a point object.\n"
         "\tFILE: volume.cpp (246)\n\tFUNC: void f(int)\n"},
        {"warning", orvi::Message::Warning, 7, "w",
         "ORVI WARNING: w\n\tFILE: volume.cpp (7)\n\tFUNC: void f(int)\n"},
        {"debug", orvi::Message::Debug, 0, "d",
         "ORVI DEBUG: d\n\tFILE: volume.cpp (0)\n\tFUNC: void f(int)\n"},
        {"empty text", orvi::Message::Error, 12, "",
         "ORVI ERROR: \n\tFILE: volume.cpp (12)\n\tFUNC: void f(int)\n"},
        {"percent kept", orvi::Message::Error, 1, "100%",
         "ORVI ERROR: 100%\n\tFILE: volume.cpp (1)\n\tFUNC: void f(int)\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(report(c.type, c.line, false, c.text), c.expected) << c.name;
}

TEST(Message, FormatsArguments)
{
    EXPECT_EQ(report(orvi::Message::Error, 3, false, "Cannot open '%s'.", "a.dat"),
              "ORVI ERROR: Cannot open 'a.dat'.\n"
              "\tFILE: volume.cpp (3)\n\tFUNC: void f(int)\n");
}

// The reports above go to a file and carry no colour codes; on a terminal
// the tag is coloured.
TEST(Message, ColoursTheTagOnlyOnATerminal)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // Text still buffered for the old stderr must leave before the descriptor is swapped, or it
    // would end up in the pseudo-terminal.
    std::fflush(stderr);
    const int saved = dup(fileno(stderr));
    dup2(terminal, fileno(stderr));
    orvi::Message(orvi::Message::Error, "a.cpp", 2, "f()", false)("on a terminal");
    dup2(saved, fileno(stderr));
    close(saved);
    close(terminal);

    std::string out;
    pollfd ready{master, POLLIN, 0};
    char buffer[256];
    // The terminal passes the bytes on asynchronously.
    while (poll(&ready, 1, out.empty() ? 2000 : 100) > 0 && (ready.revents & POLLIN)) {
        // The first wait lasts up to 2000 ms, later ones 100 ms, so a short silence after some
        // output ends the loop.
        const ssize_t n = read(master, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    // Only the start of the report is searched for, since a terminal may turn "\n" into "\r\n".
    // The reset code must come before the colon, so the text itself stays uncoloured.
    EXPECT_NE(out.find("\x1b[31mORVI ERROR\x1b[0m: on a terminal"), std::string::npos) << out;
}

// The list includes Assert: a silent assert has to return, because an abort here would end the
// whole test program.
TEST(Message, SilentReportsWriteNothing)
{
    for (auto type : {orvi::Message::Error, orvi::Message::Warning, orvi::Message::Debug,
                      orvi::Message::Assert})
        EXPECT_EQ(report(type, 1, true, "text"), "") << type;
}

TEST(Message, LongTextIsWrittenWhole)
{
    const std::string text(2000, 'x');
    const std::string out = report(orvi::Message::Error, 5, false, text.c_str());
    EXPECT_EQ(out, "ORVI ERROR: " + text +
                       "\n\tFILE: volume.cpp (5)\n\tFUNC: void f(int)\n");
}

TEST(Message, ErrorMacroNamesTheReportingSite)
{
    testing::internal::CaptureStderr();
    ORVI_ERROR("Unsupported cell type.");
    // This must stay on the line right after the macro, or the expected number is off.
    const int line = __LINE__ - 1;
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("\tFILE: Message_test.cpp (" + std::to_string(line) + ")\n"),
              std::string::npos)
        << out;
    // TEST puts this body into a generated method, so only the label is checked and not the
    // function's name.
    EXPECT_NE(out.find("\tFUNC: "), std::string::npos);
}

TEST(MessageDeathTest, AssertWritesItsLinesThenAborts)
{
    // The pattern is a regular expression matched against the child's stderr, so dots and
    // parentheses are escaped.
    EXPECT_DEATH(orvi::Message(orvi::Message::Assert, "a.cpp", 9, "g()", false)("broken"),
                 "ORVI ASSERT: broken\n\tFILE: a\\.cpp \\(9\\)\n\tFUNC: g\\(\\)\n");
}

} // namespace
