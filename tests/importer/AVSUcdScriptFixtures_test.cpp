// orvi::AVSUcd on the numpy fixtures of the filter's UCD binary reader
// (tests/filter/readers/gen_ucdbin.py): the coordinates, connections and
// node values it reads equal the script's arrays, which the filter's reader
// is held to as well, so the two readers of one format agree. The script
// runs once at build time.
#include "lib/importer/AVSUcd.h"

#include "tests/importer/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using orvi::AVSUcd;

class AVSUcdScriptFixtures : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = testsupport::makeScratchDir("ucdscript");
        ASSERT_FALSE(s_dir.empty());
        ASSERT_TRUE(testsupport::copyFixture("ucdbin", s_dir));
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

    /// The "key count values..." lines of a fixture's expectations.
    static std::map<std::string, std::vector<double>> expectations(const std::string& name)
    {
        std::map<std::string, std::vector<double>> arrays;
        std::istringstream in(testsupport::readFile(s_dir + "/" + name + ".expect"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string key;
            size_t count = 0;
            words >> key;
            if (key == "record" || key == "name" || key == "unit")
                continue;
            words >> count;
            std::vector<double>& values = arrays[key];
            for (size_t i = 0; i < count; ++i) {
                std::string text;
                words >> text;
                values.push_back(std::strtod(text.c_str(), nullptr));
            }
        }
        return arrays;
    }

    static std::string s_dir;
};
std::string AVSUcdScriptFixtures::s_dir;

// The fixtures of the subset AVSUcd reads: node records (desc_type 1), node
// components of data type 1, one element type, ids 1..N.
TEST_F(AVSUcdScriptFixtures, ReadsTheScriptsArrays)
{
    for (const char* name :
         {"hex_m0_d1_n1_e1_00000.ucd", "hex_m1_d1_n1_e4_00000.ucd", "hex_m1_d1_n1_e2_00000.ucd",
          "tetseq_m0_00000.ucd", "tetseq_m1_00000.ucd"}) {
        const auto x = expectations(name);
        const std::vector<double>& veclens = x.at("veclens");
        const size_t node_components = size_t(x.at("nnodecomponents")[0]);
        const size_t nkinds = size_t(x.at("nnodekinds")[0] + x.at("nelemkinds")[0]);
        const size_t nnodes = size_t(x.at("nnodes")[0]);
        size_t first_kind = 0;
        for (size_t c = 0; c < node_components; ++c) {
            AVSUcd ucd(s_dir + "/" + name, 0, c);
            ASSERT_TRUE(ucd.isSuccess()) << name << " component " << c;
            ASSERT_EQ(ucd.nnodes(), nnodes) << name;
            ASSERT_EQ(ucd.coords().size(), x.at("coords").size()) << name;
            for (size_t i = 0; i < ucd.coords().size(); ++i)
                EXPECT_EQ(ucd.coords()[i], x.at("coords")[i]) << name << " " << i;
            ASSERT_EQ(ucd.connections().size(), x.at("connections").size()) << name;
            for (size_t i = 0; i < ucd.connections().size(); ++i)
                EXPECT_EQ(ucd.connections()[i] + 1, x.at("connections")[i]) << name << " " << i;
            const size_t veclen = size_t(veclens[c]);
            ASSERT_EQ(ucd.values().size(), veclen * nnodes) << name;
            for (size_t i = 0; i < nnodes; ++i)
                for (size_t k = 0; k < veclen; ++k)
                    EXPECT_EQ(ucd.values()[i * veclen + k],
                              x.at("values")[i * nkinds + first_kind + k])
                        << name << " node " << i << " kind " << first_kind + k;
            first_kind += veclen;
        }
    }
}

} // namespace
