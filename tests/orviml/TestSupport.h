// Helpers shared by the ORVIML tests: a scratch directory removed at the end,
// small file reads and writes, a parsed parent element, and the independent
// checks run through Debian's xmllint and numpy.
#pragma once

#include "lib/orviml/XMLDocument.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace orvi_test {

using testsupport::python;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

/// A scratch directory for one test, removed at its end.
class ScratchDir : public testsupport::ScratchDir {
public:
    ScratchDir() : testsupport::ScratchDir("orviml_") {}
};

template <typename T>
void writeBinary(const std::string& path, const std::vector<T>& values)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(T)));
}

/// True when xmllint accepts the file as well-formed XML.
inline ::testing::AssertionResult wellFormed(const std::string& path)
{
    std::string output;
    if (run("xmllint --noout '" + path + "'", &output) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "xmllint rejects " << path << ": " << output;
}

/// Runs a short Python program (with numpy imported as np) and returns what
/// it prints; fails the test when it exits with an error.
inline std::string runPython(const std::string& program)
{
    const std::string command =
        python() + " -c 'import numpy as np\n" + program + "'";
    std::string output;
    const int status = testsupport::runForOutput(command, output);
    EXPECT_EQ(status, 0) << output;
    return output;
}

/// The element's attributes as name=value texts, in the element's order.
inline std::vector<std::string> attributes(const TiXmlNode* node)
{
    std::vector<std::string> texts;
    const TiXmlElement* element = node ? node->ToElement() : nullptr;
    if (!element)
        return texts;
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
        texts.push_back(std::string(a->Name()) + "=" + a->Value());
    return texts;
}

/// Standard error written while `action` runs.
template <typename Action>
std::string stderrOf(Action&& action)
{
    ::testing::internal::CaptureStderr();
    action();
    return ::testing::internal::GetCapturedStderr();
}

/// True when `text` holds `part`.
inline ::testing::AssertionResult holds(const std::string& text, const std::string& part)
{
    if (text.find(part) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << part << "\" not in \"" << text << "\"";
}

/// A parent element parsed from `xml`, kept alive with its document; the
/// parse must succeed.
struct Parsed {
    explicit Parsed(const std::string& xml)
    {
        document.parse(("<P>" + xml + "</P>\n").c_str());
        EXPECT_FALSE(document.Error()) << xml << ": " << document.ErrorDesc();
        parent = document.FirstChildElement("P");
    }
    orvi::XMLDocument document;
    const TiXmlElement* parent = nullptr;
};

} // namespace orvi_test
