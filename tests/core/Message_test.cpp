#include "lib/core/Message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string report(orvi::Message::MessageType type, int line, bool silent, const char* format,
                   const char* arg = nullptr)
{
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
         "\x1b[31mORVI ERROR\x1b[0m: Input object is not a point object.\n"
         "\tFILE: volume.cpp (246)\n\tFUNC: void f(int)\n"},
        {"warning", orvi::Message::Warning, 7, "w",
         "\x1b[35mORVI WARNING\x1b[0m: w\n\tFILE: volume.cpp (7)\n\tFUNC: void f(int)\n"},
        {"debug", orvi::Message::Debug, 0, "d",
         "\x1b[34mORVI DEBUG\x1b[0m: d\n\tFILE: volume.cpp (0)\n\tFUNC: void f(int)\n"},
        {"empty text", orvi::Message::Error, 12, "",
         "\x1b[31mORVI ERROR\x1b[0m: \n\tFILE: volume.cpp (12)\n\tFUNC: void f(int)\n"},
        {"percent kept", orvi::Message::Error, 1, "100%",
         "\x1b[31mORVI ERROR\x1b[0m: 100%\n\tFILE: volume.cpp (1)\n\tFUNC: void f(int)\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(report(c.type, c.line, false, c.text), c.expected) << c.name;
}

TEST(Message, FormatsArguments)
{
    EXPECT_EQ(report(orvi::Message::Error, 3, false, "Cannot open '%s'.", "a.dat"),
              "\x1b[31mORVI ERROR\x1b[0m: Cannot open 'a.dat'.\n"
              "\tFILE: volume.cpp (3)\n\tFUNC: void f(int)\n");
}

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
    EXPECT_EQ(out, "\x1b[31mORVI ERROR\x1b[0m: " + text +
                       "\n\tFILE: volume.cpp (5)\n\tFUNC: void f(int)\n");
}

TEST(Message, ErrorMacroNamesTheReportingSite)
{
    testing::internal::CaptureStderr();
    ORVI_ERROR("Unsupported cell type.");
    const int line = __LINE__ - 1;
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("\tFILE: Message_test.cpp (" + std::to_string(line) + ")\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\tFUNC: "), std::string::npos);
}

TEST(MessageDeathTest, AssertWritesItsLinesThenAborts)
{
    EXPECT_DEATH(orvi::Message(orvi::Message::Assert, "a.cpp", 9, "g()", false)("broken"),
                 "\x1b\\[33mORVI ASSERT\x1b\\[0m: broken\n\tFILE: a\\.cpp \\(9\\)\n\tFUNC: g\\(\\)\n");
}

} // namespace
