// Helpers for the tests of the ORVIML file classes: reports checked in their
// order, and external data files read back independently through numpy.
#pragma once

#include "tests/orviml/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace orvi_test {

/// True when `report` holds every text of `parts`, each after the one before.
inline ::testing::AssertionResult inOrder(const std::string& report,
                                          const std::vector<std::string>& parts)
{
    size_t at = 0;
    for (const std::string& part : parts) {
        const size_t found = report.find(part, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure()
                   << "\"" << part << "\" not found in order in \"" << report << "\"";
        at = found + part.size();
    }
    return ::testing::AssertionSuccess();
}

/// The values of a raw data file as numpy's fromfile reads them with `dtype`
/// ("float32", "float64", "uint32", "uint8", ...).
inline std::vector<double> numpyValues(const std::string& path, const std::string& dtype)
{
    const std::string output = runPython("a = np.fromfile(\"" + path + "\", dtype=np." + dtype +
                                         ")\nprint(\" \".join(repr(float(x)) for x in a))");
    std::istringstream in(output);
    std::vector<double> values;
    double value;
    while (in >> value)
        values.push_back(value);
    return values;
}

/// The numbers of an ascii data file ("v, v, ..., "), split by Python itself.
inline std::vector<double> pythonAsciiValues(const std::string& path)
{
    const std::string output = runPython(
        "t = open(\"" + path + "\").read()\n"
        "print(\" \".join(repr(float(x)) for x in t.replace(\",\", \" \").split()))");
    std::istringstream in(output);
    std::vector<double> values;
    double value;
    while (in >> value)
        values.push_back(value);
    return values;
}

} // namespace orvi_test
